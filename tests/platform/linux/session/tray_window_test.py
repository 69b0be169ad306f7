#!/usr/bin/python3
"""The window and the StatusNotifierItem tray icon of the real program under a test panel:
window properties, hidden at start, Activate toggling, the dbusmenu layout, a second launch, and
"Quit Corvana" ending the program with exit code 0.

    tray_window_test.py PATH/TO/corvana"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Watcher, activate, gdbus_call, item_properties  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop  # noqa: E402
from x11 import geometry, visible_windows, wait_visible_count, xprop  # noqa: E402

binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    watcher = Watcher(desktop)
    app = App(desktop, binary)
    item = watcher.wait_item()
    service, path = item["service"], item["path"]
    props, layout = item_properties(service, path, desktop.env)
    checks.equal("item id", props.get("Id"), "dev.corvana.Corvana")
    checks.equal("item status", props.get("Status"), "Active")
    checks.equal("tooltip", props.get("ToolTip", ("", [], "", ""))[2], "Corvana \u2013 Meeting Summarizer")
    pixmaps = props.get("IconPixmap") or []
    checks.true("icon pixmap given", pixmaps and pixmaps[0][0] > 0 and len(pixmaps[0][2]) == pixmaps[0][0] * pixmaps[0][1] * 4)
    icon_file = os.path.join(props.get("IconThemePath", ""), props.get("IconName", "") + ".png")
    checks.true("icon file for hosts that want one", os.path.isfile(icon_file), icon_file)
    checks.equal("left click does not open the menu", props.get("ItemIsMenu"), False)
    labels = [child["props"].get("label") for child in (layout or {"children": []})["children"]]
    checks.equal("menu items in order", labels, ["Start Recording", "Show/Hide", "Quit Corvana"])
    checks.equal("menu items enabled", [child["props"].get("enabled", True) for child in layout["children"]],
                 [True, True, True])

    checks.equal("hidden at start", visible_windows(desktop, WINDOW_NAME), [])
    activate(desktop, item)
    shown = wait_visible_count(desktop, WINDOW_NAME, 1)
    checks.equal("Activate shows the window", len(shown), 1)
    window = shown[0]
    state = xprop(desktop, window, "_NET_WM_STATE")
    for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        checks.true(f"window state has {atom}", atom in state, state.strip())
    motif = xprop(desktop, window, "_MOTIF_WM_HINTS")
    checks.true("no decorations", "0x2, 0x0" in motif, motif.strip())
    hints = xprop(desktop, window, "WM_NORMAL_HINTS")
    checks.true("not resizable: minimum 400 by 520", "minimum size: 400 by 520" in hints, hints.strip())
    checks.true("not resizable: maximum 400 by 520", "maximum size: 400 by 520" in hints, hints.strip())
    size = geometry(desktop, window)
    checks.equal("content size", (size["width"], size["height"]), (400, 520))
    checks.equal("transparent (32-bit visual under a compositor)", size["depth"], 32)

    activate(desktop, item)
    checks.equal("second Activate hides it", wait_visible_count(desktop, WINDOW_NAME, 0), [])

    ids = {child["props"].get("label"): child["id"] for child in layout["children"]}
    toggle_id, quit_id = ids["Show/Hide"], ids["Quit Corvana"]
    menu = props["Menu"]
    gdbus_call(desktop, service, menu, "com.canonical.dbusmenu.Event", str(toggle_id), "clicked", "<int32 0>", "0")
    checks.equal("Show/Hide shows it", len(wait_visible_count(desktop, WINDOW_NAME, 1)), 1)
    gdbus_call(desktop, service, menu, "com.canonical.dbusmenu.Event", str(toggle_id), "clicked", "<int32 0>", "0")
    checks.equal("Show/Hide hides it again", wait_visible_count(desktop, WINDOW_NAME, 0), [])

    second = App(desktop, binary)
    checks.equal("a second launch ends at once", second.wait_exit(), 0)
    checks.equal("and shows the running window", len(wait_visible_count(desktop, WINDOW_NAME, 1)), 1)
    checks.equal("no second tray item", len([line for line in watcher.lines() if "service" in line]), 1)

    gdbus_call(desktop, service, menu, "com.canonical.dbusmenu.Event", str(quit_id), "clicked", "<int32 0>", "0")
    checks.equal("Quit Corvana exits with 0", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
