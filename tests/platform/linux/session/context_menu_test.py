#!/usr/bin/python3
"""The page's context menu in the real window: none on the page itself, where Back and Reload
would throw the page's state away, and the editing items in a text field.

    context_menu_test.py PATH/TO/corvana"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Watcher, activate  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import position, visible_windows_of, wait_visible_count, xdotool  # noqa: E402

# Where the page puts things in its 400 x 520 window: the settings button in the recorder screen's
# header, the API key field and the back button of the settings view, and an empty spot of the
# recorder screen.
SETTINGS_BUTTON = (375, 21)
KEY_FIELD = (150, 221)
BACK_BUTTON = (24, 21)
BACKGROUND = (200, 420)

binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    watcher = Watcher(desktop)
    app = App(desktop, binary)
    item = watcher.wait_item()
    activate(desktop, item)
    window = wait_visible_count(desktop, WINDOW_NAME, 1)[0]
    origin = position(desktop, window)
    pid = app.process.pid

    def click(point, button):
        xdotool(desktop, "mousemove", "--window", window, str(point[0]), str(point[1]), "click", str(button))

    def popup_at(point):
        """A window of the program's that opened where the pointer was: a menu, not a tooltip."""
        target = (origin[0] + point[0], origin[1] + point[1])
        for other in visible_windows_of(desktop, pid):
            if other == window:
                continue
            x, y = position(desktop, other)
            if abs(x - target[0]) <= 12 and abs(y - target[1]) <= 12:
                return other
        return None

    def menu_in_key_field():
        # Retried until the page has loaded and the settings view shows the field.
        click(SETTINGS_BUTTON, 1)
        click(KEY_FIELD, 1)
        click(KEY_FIELD, 3)
        time.sleep(0.5)
        # No Escape to clear the way for the next try: the page hides the window on Escape.
        return popup_at(KEY_FIELD)

    try:
        menu = wait_until("a context menu in the key field", menu_in_key_field, timeout=20)
    except TimeoutError:
        menu = None
    checks.true("a context menu with the editing items in a text field", menu is not None)
    xdotool(desktop, "key", "Escape")

    # The page is known to be up now, so a missing menu here is the page's doing.
    click(BACK_BUTTON, 1)
    time.sleep(1)
    click(BACKGROUND, 3)
    time.sleep(1.5)
    checks.equal("no context menu on the page itself", popup_at(BACKGROUND), None)
    if checks.failed:
        print(app.log())
checks.finish()
