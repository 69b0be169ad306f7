#!/usr/bin/python3
"""The real program on a desktop that shows no tray: with neither a StatusNotifierWatcher nor an
XEmbed tray the window comes up by itself and the log says why; a second launch still shows the
running window. With a panel the window stays hidden past the same deadline.

    no_tray_test.py PATH/TO/corvana"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Watcher  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import visible_windows, wait_visible_count  # noqa: E402

# The program waits two seconds for a panel; this is that wait with room for a loaded machine.
PAST_THE_DEADLINE = 4.0
REASON = "No tray shows the icon"

binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    app = App(desktop, binary, env={"CORVANA_LOG": "shell=warn"})
    shown = wait_visible_count(desktop, WINDOW_NAME, 1, timeout=20.0)
    checks.equal("no tray: the window shows by itself", len(shown), 1)
    checks.true("and the log says why", wait_until("the reason in the log", lambda: REASON in app.log()), app.log())

    second = App(desktop, binary)
    checks.equal("a second launch ends at once", second.wait_exit(), 0)
    checks.equal("and the window is still shown", len(wait_visible_count(desktop, WINDOW_NAME, 1)), 1)
    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())

with Desktop() as desktop:
    watcher = Watcher(desktop)
    app = App(desktop, binary, env={"CORVANA_LOG": "shell=warn"})
    watcher.wait_item()
    time.sleep(PAST_THE_DEADLINE)
    checks.equal("with a panel the window stays hidden", visible_windows(desktop, WINDOW_NAME), [])
    checks.true("and nothing is said about a missing tray", REASON not in app.log(), app.log())
    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
