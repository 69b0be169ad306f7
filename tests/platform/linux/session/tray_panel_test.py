#!/usr/bin/python3
"""The tray icon as real panels draw it, with a screenshot of each state: xfce4-panel's
StatusNotifierItem host (the item's menu opened by a right click while recording), and trayer's
XEmbed tray. The recording look must show its red dot in the panel, and be gone once idle again.
Needs a microphone: run it under tests/env/testenv.sh.

    testenv.sh run -- tray_panel_test.py PATH/TO/corvana SCREENSHOT-FOLDER"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import App, gdbus_call  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import xdotool  # noqa: E402

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
TRAYER = ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
          "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"]
CONVERT = "/usr/bin/convert"

binary, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
checks = Checks()


def screenshot(desktop, name, area):
    """The part `area` (x, y, width, height) of the screen, saved as NAME.png; answers its path."""
    whole = os.path.join(desktop.dir, "screen.png")
    desktop.run(["import", "-window", "root", whole], check=True)
    path = os.path.join(folder, name + ".png")
    x, y, width, height = area
    desktop.run([CONVERT, whole, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path], check=True)
    return path


def red_pixels(path):
    """Where the recording dot's red is in the image: count and centre."""
    text = subprocess.run([CONVERT, path, "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
    points = []
    for line in text.splitlines()[1:]:
        position, _, colour = line.partition(": (")
        r, g, b = (int(float(v)) for v in colour.split(")")[0].split(",")[:3])
        if r > 200 and g < 110 and b < 120:
            points.append(tuple(int(v) for v in position.split(",")))
    if not points:
        return 0, None
    return len(points), (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))


def recording_files(desktop):
    folder_ = os.path.join(desktop.env["HOME"], "Documents", "Corvana")
    return os.listdir(folder_) if os.path.isdir(folder_) else []


def sni_item(desktop):
    reply = desktop.run(["gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher",
                         "-m", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                         "RegisteredStatusNotifierItems"], capture_output=True, text=True).stdout
    return reply.split("'")[1] if "'" in reply else None


if not shutil.which("xfce4-panel") or not os.path.exists(XFCONFD):
    print("xfce4-panel is not installed (scripts/install-deps test)")
    sys.exit(1)

PANEL = (0, 0, 1280, 28)
with Desktop() as desktop:
    desktop.spawn([XFCONFD])
    desktop.spawn(["metacity", "--replace"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.spawn(["xfce4-panel", "--disable-wm-check"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until("the panel's watcher", lambda: desktop.run(
        ["gdbus", "introspect", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher"],
        capture_output=True).returncode == 0)
    app = App(desktop, binary)
    registered = wait_until("the panel to take the item", lambda: sni_item(desktop))
    service, path = registered.split("/", 1)[0], "/" + registered.split("/", 1)[1]
    time.sleep(1.5)
    idle = screenshot(desktop, "xfce4-panel-idle", PANEL)
    checks.equal("xfce4-panel, idle: no red dot", red_pixels(idle)[0], 0)

    gdbus_call(desktop, service, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
    wait_until("the recording", lambda: recording_files(desktop))
    time.sleep(1.5)
    recording = screenshot(desktop, "xfce4-panel-recording", PANEL)
    count, dot = red_pixels(recording)
    checks.true("xfce4-panel, recording: the red dot shows", count >= 10, count)
    if dot:
        xdotool(desktop, "mousemove", str(dot[0] - 4), str(dot[1] - 4), "click", "3")
        time.sleep(1.0)
        screenshot(desktop, "xfce4-panel-recording-menu", (880, 0, 400, 200))
        xdotool(desktop, "key", "Escape")

    # The same icons on a light panel.
    for key, kind, values in (("background-style", "int", ["1"]), ("background-rgba", "double", ["0.93"] * 3 + ["1"])):
        desktop.run(["xfconf-query", "-c", "xfce4-panel", "-p", f"/panels/panel-1/{key}", "--create"]
                    + [arg for value in values for arg in ("-t", kind, "-s", value)])
    time.sleep(1.0)
    checks.true("xfce4-panel, light, recording: the red dot shows",
                red_pixels(screenshot(desktop, "xfce4-panel-light-recording", PANEL))[0] >= 10)

    gdbus_call(desktop, service, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
    wait_until("the red dot to go", lambda: red_pixels(screenshot(desktop, "xfce4-panel-light-after", PANEL))[0] == 0 or None)
    checks.true("xfce4-panel, after the stop: no red dot", True)
    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)

TRAY = (1160, 768, 120, 32)
with Desktop() as desktop:
    desktop.spawn(TRAYER)
    time.sleep(1)
    app = App(desktop, binary)
    wait_until("the XEmbed icon", lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--classname", "^corvana-tray$"],
                                                        capture_output=True, text=True).stdout.split())
    time.sleep(1.0)
    checks.equal("XEmbed, idle: no red dot", red_pixels(screenshot(desktop, "xembed-idle", TRAY))[0], 0)
    checks.equal("--toggle-recording starts one", App(desktop, binary, args=["--toggle-recording"]).wait_exit(), 0)
    wait_until("the recording", lambda: recording_files(desktop))
    time.sleep(1.0)
    checks.true("XEmbed, recording: the red dot shows", red_pixels(screenshot(desktop, "xembed-recording", TRAY))[0] >= 10)
    checks.equal("--toggle-recording stops it", App(desktop, binary, args=["--toggle-recording"]).wait_exit(), 0)
    wait_until("the red dot to go", lambda: red_pixels(screenshot(desktop, "xembed-after", TRAY))[0] == 0 or None)
    checks.true("XEmbed, after the stop: no red dot", True)
    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
print("screenshots in", folder)
checks.finish()
