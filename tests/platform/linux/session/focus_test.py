#!/usr/bin/python3
"""Keyboard focus when the tray shows the window, under a window manager with focus-stealing
prevention (metacity): after the user typed in the window and then clicked another window, a tray
Activate (a D-Bus call, no GTK event) must still give the window the focus.

    focus_test.py PATH/TO/corvana"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Watcher, activate  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import visible_windows, wait_visible_count, xdotool  # noqa: E402

OTHER_NAME = "^Other window$"
OTHER_WINDOW = """
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
window = Gtk.Window(title='Other window')
window.set_default_size(300, 200)
window.move(700, 400)
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def active_window(desktop):
    result = desktop.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return result.stdout.strip()


def window_manager_running(desktop):
    result = desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
    return "window id" in result.stdout


binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    desktop.spawn(["metacity", "--replace"], stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
    wait_until("the window manager", lambda: window_manager_running(desktop))
    watcher = Watcher(desktop)
    app = App(desktop, binary)
    item = watcher.wait_item()

    activate(desktop, item)
    window = wait_visible_count(desktop, WINDOW_NAME, 1)[0]
    checks.equal("the first Activate focuses the window",
                 wait_until("focus on the window", lambda: active_window(desktop) == window and window, 10.0), window)
    # Input in the window: from now on GTK remembers this moment as the window's last user time.
    xdotool(desktop, "mousemove", "--window", window, "200", "300", "click", "1")
    xdotool(desktop, "key", "Tab")
    activate(desktop, item)
    wait_visible_count(desktop, WINDOW_NAME, 0)

    desktop.spawn(["/usr/bin/python3", "-c", OTHER_WINDOW])
    other = wait_visible_count(desktop, OTHER_NAME, 1)[0]
    # A click in the other window: the user's latest input is there, after the one in ours.
    xdotool(desktop, "mousemove", "--window", other, "150", "100", "click", "1")
    checks.equal("the other window has the focus",
                 wait_until("focus on the other window", lambda: active_window(desktop) == other and other, 10.0), other)

    activate(desktop, item)
    shown = wait_visible_count(desktop, WINDOW_NAME, 1)
    checks.equal("Activate shows the window again", shown, [window])
    try:
        focused = wait_until("focus on the window", lambda: active_window(desktop) == window and window, 10.0)
    except TimeoutError:
        focused = active_window(desktop)
    checks.equal("and gives it the keyboard focus", focused, window)
    app.process.terminate()
    checks.equal("ends on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
