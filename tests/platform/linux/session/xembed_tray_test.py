#!/usr/bin/python3
"""The XEmbed tray icon of the real program in an XEmbed host (trayer) with no
StatusNotifierWatcher on the bus: left clicks toggle the window, the right-click menu shows and
quits; and once a watcher appears, the program moves to a StatusNotifierItem.

    xembed_tray_test.py PATH/TO/corvana"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Watcher  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import visible_windows, wait_visible_count, xdotool  # noqa: E402

ICON_CLASS = "^corvana-tray$"
TRAYER = ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
          "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"]


def icon_window(desktop, visible_only=False):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--classname", ICON_CLASS]
    return desktop.run(args, capture_output=True, text=True).stdout.split()


binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    desktop.spawn(TRAYER)
    time.sleep(1)
    app = App(desktop, binary)
    icon = wait_until("the XEmbed icon", lambda: icon_window(desktop, visible_only=True))[0]
    checks.true("icon embedded in the tray", icon)
    checks.equal("hidden at start", visible_windows(desktop, WINDOW_NAME), [])

    xdotool(desktop, "mousemove", "--window", icon, "5", "5", "click", "1")
    shown = wait_visible_count(desktop, WINDOW_NAME, 1)
    checks.equal("left click shows the window", len(shown), 1)
    main_window = shown[0]
    xdotool(desktop, "mousemove", "--window", icon, "5", "5", "click", "1")
    checks.equal("second left click hides it", wait_visible_count(desktop, WINDOW_NAME, 0), [])

    xdotool(desktop, "mousemove", "--window", icon, "5", "5", "click", "3")
    time.sleep(0.5)
    # The open menu is a window of its own; only the main window counts here.
    checks.true("right click alone leaves the window hidden", main_window not in visible_windows(desktop, WINDOW_NAME))
    # "Start Recording" comes first, "Show/Hide" second.
    xdotool(desktop, "key", "Down", "Down", "Return")
    checks.equal("menu Show/Hide shows it", len(wait_visible_count(desktop, WINDOW_NAME, 1)), 1)

    watcher = Watcher(desktop)
    watcher.wait_item()
    checks.true("a watcher that appears later gets the item", True)
    checks.equal("and the XEmbed icon goes", wait_until("the XEmbed icon to hide",
                                                        lambda: not icon_window(desktop, True) and ["gone"]), ["gone"])
    watcher.stop()
    icon = wait_until("the XEmbed icon again", lambda: icon_window(desktop, visible_only=True))[0]
    checks.true("the XEmbed icon comes back when the watcher goes", icon)

    xdotool(desktop, "mousemove", "--window", icon, "5", "5", "click", "3")
    time.sleep(0.5)
    xdotool(desktop, "key", "Down", "Down", "Down", "Return")
    checks.equal("menu Quit Corvana exits with 0", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
