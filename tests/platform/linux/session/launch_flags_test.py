#!/usr/bin/python3
"""The command line against the real program, on a desktop without a tray (a window manager, no
panel) and a private PulseAudio (run it under tests/env/testenv.sh): --start-recording with no
instance running starts Corvana and the recording; --stop-recording, --toggle-recording and --show
act on the running instance and end with 0; the global shortcut bound through a stand-in
GlobalShortcuts portal toggles the recording; closing the window mid-recording asks first, and
"Stop and Quit" leaves a complete file. No notification service runs on this bus.

    testenv.sh run -- launch_flags_test.py PATH/TO/corvana"""
import json
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, gdbus_call  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import visible_windows_of, wait_visible_count, xdotool  # noqa: E402

binary = sys.argv[1]
checks = Checks()


def window_manager_running(desktop):
    return "_NET_SUPPORTING_WM_CHECK" in desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                      capture_output=True, text=True).stdout


def recordings(desktop):
    folder = os.path.join(desktop.env["HOME"], "Documents", "Corvana")
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if name.endswith(".wav")) if os.path.isdir(folder) else []


def complete(path):
    """Whether the WAV's size fields match the file, as they do once a recording was stopped."""
    with open(path, "rb") as f:
        header = f.read(44)
    size = os.path.getsize(path)
    return len(header) == 44 and struct.unpack("<I", header[4:8])[0] == size - 8 and \
        struct.unpack("<I", header[40:44])[0] == size - 44


def copy_complete(path):
    """Whether the compressed copy beside the WAV decodes to its length (wav_check.py opus)."""
    check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wav_check.py")
    result = subprocess.run(["/usr/bin/python3", check, "opus", path], capture_output=True, text=True)
    return result.returncode == 0 or result.stdout


def growing(path):
    first = os.path.getsize(path)
    time.sleep(1.0)
    return os.path.getsize(path) > first


def launch(desktop, *flags):
    started = time.monotonic()
    code = App(desktop, binary, args=flags).wait_exit()
    return code, time.monotonic() - started


def portal_lines(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


with Desktop() as desktop:
    desktop.spawn(["metacity", "--replace"], stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
    wait_until("the window manager", lambda: window_manager_running(desktop))
    portal_log = os.path.join(desktop.dir, "portal.jsonl")
    open(portal_log, "w").close()
    desktop.spawn(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "env",
                                                    "global-shortcuts-portal.py"), portal_log])
    wait_until("the shortcuts portal", lambda: any(line["event"] == "ready" for line in portal_lines(portal_log)))

    app = App(desktop, binary, args=["--start-recording"])
    first = wait_until("a recording from the first launch", lambda: recordings(desktop))[0]
    checks.true("--start-recording with none running starts Corvana and records", growing(first))
    checks.equal("and Corvana keeps running", app.process.poll(), None)

    code, took = launch(desktop, "--stop-recording")
    checks.equal("--stop-recording ends with 0", code, 0)
    checks.true("at once", took < 10, took)
    wait_until("the stopped file", lambda: complete(first))
    checks.true("the recording stopped with a complete file", not growing(first) and complete(first))
    # The summary that follows fails (no key) while no notification service runs: nothing breaks.
    time.sleep(1.0)
    checks.equal("no notification service: Corvana runs on", app.process.poll(), None)

    code, _ = launch(desktop, "--stop-recording")
    checks.equal("--stop-recording with nothing recording still ends with 0", code, 0)

    code, _ = launch(desktop, "--toggle-recording")
    checks.equal("--toggle-recording ends with 0", code, 0)
    second = wait_until("the toggled recording", lambda: recordings(desktop)[1:])[0]
    checks.true("--toggle-recording starts one", growing(second))

    bound = wait_until("the shortcut bound", lambda: [line for line in portal_lines(portal_log) if line["event"] == "bind"])
    checks.equal("the portal is asked for the recording's global shortcut",
                 [(shortcut_id, props["preferred_trigger"]) for shortcut_id, props in bound[0]["shortcuts"]],
                 [("toggle-recording", "CTRL+ALT+r")])

    def press():
        gdbus_call(desktop, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   "org.corvana.TestShortcuts.Press", "toggle-recording")
    press()
    wait_until("the shortcut's stop", lambda: complete(second) and not growing(second))
    checks.true("the global shortcut stops the recording", complete(second))
    press()
    second = wait_until("the shortcut's recording", lambda: recordings(desktop)[2:])[0]
    checks.true("and starts the next", growing(second))

    code, _ = launch(desktop, "--show")
    checks.equal("--show ends with 0", code, 0)
    window = wait_visible_count(desktop, WINDOW_NAME, 1)[0]
    checks.true("--show shows the window", window)

    # No tray: closing would leave no way back to the recording, so the program asks.
    xdotool(desktop, "windowactivate", "--sync", window)
    xdotool(desktop, "key", "--window", window, "alt+F4")
    asked = wait_until("the question", lambda: len(visible_windows_of(desktop, app.process.pid)) >= 2 or None)
    checks.true("closing while recording without a tray asks first", asked)
    xdotool(desktop, "key", "Escape")
    wait_until("the question to go", lambda: len(visible_windows_of(desktop, app.process.pid)) == 1 or None)
    checks.equal("Cancel keeps Corvana running", app.process.poll(), None)
    checks.true("and recording", growing(second))

    xdotool(desktop, "windowactivate", "--sync", window)
    xdotool(desktop, "key", "--window", window, "alt+F4")
    wait_until("the question again", lambda: len(visible_windows_of(desktop, app.process.pid)) >= 2 or None)
    xdotool(desktop, "key", "alt+s")
    checks.equal("Stop and Quit ends Corvana with 0", app.wait_exit(), 0)
    checks.true("with the recording's file complete", complete(second))
    checks.equal("and its compressed copy", copy_complete(second), True)

    # SIGTERM, as a session's end sends it, completes the recording and its copy.
    app = App(desktop, binary, args=["--start-recording"])
    third = wait_until("a recording to end with SIGTERM", lambda: recordings(desktop)[3:])[0]
    checks.true("records", growing(third))
    app.process.terminate()
    checks.equal("SIGTERM ends Corvana with 0", app.wait_exit(), 0)
    checks.true("with the recording's file complete", complete(third))
    checks.equal("and its compressed copy", copy_complete(third), True)
    if checks.failed:
        print(app.log())
checks.finish()
