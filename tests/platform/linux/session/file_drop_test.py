#!/usr/bin/python3
"""Files dropped on the real window from another program, dragged with the pointer (XTest) so the
X server carries a real XDND exchange: an MP3 dropped is imported into the recordings folder, its
original kept beside the new WAV; a drag of a link imports nothing.

    file_drop_test.py PATH/TO/corvana PATH/TO/corvana_file_drag_source"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import position, wait_visible_count, xdotool  # noqa: E402

# 2025-03-07 09:05:02 UTC, the dropped file's time and so its recording's name.
MODIFIED = 1741338302
RECORDING = "corvana_20250307_090502.wav"
ORIGINAL = ".corvana_20250307_090502.mp3"
# Where the drag sources stand: clear of the window, which a desktop without a window manager puts
# at the screen's top left corner.
SOURCE_AT = (700, 600)

binary, drag_source = sys.argv[1], sys.argv[2]
checks = Checks()


def recordings_folder(desktop):
    return os.path.join(desktop.env["HOME"], "Documents", "Corvana")


def folder_entries(desktop):
    folder = recordings_folder(desktop)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def drag(desktop, window, name, *uris):
    """Drags from a new source offering `uris` to the middle of the window, a step at a time as a
    hand would, and drops."""
    source = desktop.spawn([drag_source, name, str(SOURCE_AT[0]), str(SOURCE_AT[1]), *uris])
    try:
        wait_visible_count(desktop, f"^{name}$", 1)
        time.sleep(0.3)
        target = position(desktop, window)
        start = (SOURCE_AT[0] + 60, SOURCE_AT[1] + 60)
        end = (target[0] + 200, target[1] + 260)
        xdotool(desktop, "mousemove", str(start[0]), str(start[1]))
        xdotool(desktop, "mousedown", "1")
        for step in range(1, 21):
            xdotool(desktop, "mousemove", str(start[0] + (end[0] - start[0]) * step // 20),
                    str(start[1] + (end[1] - start[1]) * step // 20))
            time.sleep(0.05)
        time.sleep(0.5)
        xdotool(desktop, "mouseup", "1")
        time.sleep(0.5)
    finally:
        source.terminate()
        source.wait()


with Desktop() as desktop:
    material = os.path.join(desktop.dir, "material")
    os.makedirs(material)
    tone = os.path.join(material, "tone.wav")
    mp3 = os.path.join(material, "weekly call.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "3", "sine", "440", "vol", "0.5"],
                   check=True)
    subprocess.run(["lame", "--quiet", tone, mp3], check=True)
    os.utime(mp3, (MODIFIED, MODIFIED))

    # No tray here: the window shows by itself, as on a desktop without one.
    app = App(desktop, binary, env={"CORVANA_LOG": "shell=info"})
    window = wait_visible_count(desktop, WINDOW_NAME, 1, timeout=20.0)[0]
    # The page is up once it has listed the (missing) folder; a little room for it to listen.
    time.sleep(3)

    drag(desktop, window, "Links", "https://example.com/agenda")
    time.sleep(1)
    checks.equal("a dropped link imports nothing", folder_entries(desktop), [])

    drag(desktop, window, "Files", "file://" + mp3.replace(" ", "%20"))
    try:
        wait_until("the dropped file imported", lambda: RECORDING in folder_entries(desktop), timeout=30)
    except TimeoutError:
        pass
    checks.equal("the dropped MP3 is a recording, its original kept beside it", folder_entries(desktop),
                 [ORIGINAL, RECORDING])
    if ORIGINAL in folder_entries(desktop):
        with open(os.path.join(recordings_folder(desktop), ORIGINAL), "rb") as kept, open(mp3, "rb") as source:
            checks.true("the original is the dropped file's bytes", kept.read() == source.read())
    checks.true("the dropped file itself is left where it was", os.path.exists(mp3))

    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
