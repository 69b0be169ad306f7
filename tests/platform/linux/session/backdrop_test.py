#!/usr/bin/python3
"""What the real program's window shows around the page's rounded panel: where a compositor runs,
the window has an alpha channel (a 32-bit visual) and lets the desktop show through; on a bare X
server it keeps the screen's own visual and paints the page's background there, never black.

    backdrop_test.py PATH/TO/corvana"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import geometry, wait_visible_count  # noqa: E402

CONVERT = "/usr/bin/convert"
# --cv-bg in ui/src/theme/theme.css.
PAGE_BACKGROUND = (0x0D, 0x0F, 0x14)
# Inside the panel's 16 px corner radius, outside its curve.
CORNERS = ((1, 1), (-2, 1), (1, -2), (-2, -2))


def pixels(desktop, window, points):
    """The colours at `points` of the window (negative coordinates count from the far edge)."""
    path = os.path.join(desktop.dir, f"window-{time.monotonic_ns()}.png")
    desktop.run(["import", "-window", window, path], check=True)
    size = geometry(desktop, window)
    colours = []
    for x, y in points:
        x = x % size["width"]
        y = y % size["height"]
        text = subprocess.run([CONVERT, path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                              capture_output=True, text=True, check=True).stdout
        values = text.splitlines()[1].partition(": (")[2].split(")")[0].split(",")
        colours.append(tuple(int(float(v)) for v in values[:3]))
    return colours


def page_drawn(desktop, window):
    """True once the panel's own background shows in the middle of the window."""
    size = geometry(desktop, window)
    return pixels(desktop, window, [(size["width"] // 2, size["height"] - 4)])[0] == PAGE_BACKGROUND


binary = sys.argv[1]
checks = Checks()
for compositor in (False, True):
    where = "with a compositor" if compositor else "without a compositor"
    with Desktop(compositor=compositor) as desktop:
        # No tray on this desktop: the window shows by itself.
        app = App(desktop, binary, env={"CORVANA_LOG": "shell=warn"})
        window = wait_visible_count(desktop, WINDOW_NAME, 1, timeout=30.0)[0]
        checks.equal(f"{where}: the window's depth", geometry(desktop, window)["depth"], 32 if compositor else 24)
        if not compositor:
            wait_until("the page's first frame", lambda: page_drawn(desktop, window), timeout=30.0)
            checks.equal(f"{where}: the page's background around the panel", pixels(desktop, window, CORNERS),
                         [PAGE_BACKGROUND] * len(CORNERS))
        app.process.terminate()
        checks.equal(f"{where}: ends on SIGTERM", app.wait_exit(), 0)
        if checks.failed:
            print(app.log())
checks.finish()
