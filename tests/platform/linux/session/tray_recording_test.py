#!/usr/bin/python3
"""A recording driven from the tray of the real program, under the test panel and a notification
server of the test's own, with a private PulseAudio whose microphone is silent (run it under
tests/env/testenv.sh): the item's look, tooltip and menu before, during and after a recording and
the signals that announce them; "Start Recording" and a middle click that start and stop; "Copy
Consent Message" while recording, which puts the saved message on the X clipboard; the
notifications (silence, summary failed, one per kind, replaced) and the Retry button; closing the
window while recording hides it and says so.

    testenv.sh run -- tray_recording_test.py PATH/TO/corvana"""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App, Notifications, Watcher, gdbus_call, item_properties  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import visible_windows, wait_visible_count, xdotool  # noqa: E402

IDLE_TOOLTIP = "Corvana \u2013 Meeting Summarizer"
RUNNING = re.compile(r"^Recording \u2013 (\d\d):(\d\d)$")
STOP_LABEL = re.compile(r"^Stop Recording \u2013 (\d\d):(\d\d)$")
# The user's own message, as the page keeps it; not ASCII, so that its bytes must arrive unchanged.
CONSENT_MESSAGE = "Heads-up \u2013 I\u2019m recording this call for my notes. Say so if you\u2019d rather I didn\u2019t."

binary = sys.argv[1]
checks = Checks()


def seconds(match):
    return int(match.group(1)) * 60 + int(match.group(2))


def clipboard_text(desktop):
    read = desktop.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return read.stdout.decode("utf-8") if read.returncode == 0 else None


def window_manager_running(desktop):
    return "_NET_SUPPORTING_WM_CHECK" in desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                      capture_output=True, text=True).stdout


with Desktop() as desktop:
    # A window manager, for a close request as the user makes it (Alt+F4).
    desktop.spawn(["metacity", "--replace"], stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
    wait_until("the window manager", lambda: window_manager_running(desktop))
    settings = os.path.join(desktop.env["XDG_DATA_HOME"], "dev.corvana.Corvana")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "corvana-settings.json"), "w", encoding="utf-8") as f:
        json.dump({"consent_message": CONSENT_MESSAGE}, f)
    watcher = Watcher(desktop)
    notifications = Notifications(desktop)
    app = App(desktop, binary, env={"CORVANA_LOG": "shell=info"})
    item = watcher.wait_item()
    service, path = item["service"], item["path"]

    def look():
        props, layout = item_properties(service, path, desktop.env)
        labels = [child["props"].get("label") for child in layout["children"]]
        return props, labels, {child["props"].get("label"): child["id"] for child in layout["children"]}

    def click(item_id):
        return gdbus_call(desktop, service, menu, "com.canonical.dbusmenu.Event", str(item_id), "clicked", "<int32 0>", "0")

    def wait_look(what, condition, timeout=20.0):
        return wait_until(what, lambda: (lambda seen: seen if condition(*seen) else None)(look()), timeout)

    props, labels, ids = look()
    menu = props["Menu"]
    idle_pixels = bytes(props["IconPixmap"][0][2])
    checks.equal("idle: tooltip", props["ToolTip"][2], IDLE_TOOLTIP)
    checks.equal("idle: icon", props["IconName"], "corvana-tray")
    checks.equal("idle: menu", labels, ["Start Recording", "Show/Hide", "Quit Corvana"])

    click(ids["Start Recording"])
    props, labels, ids = wait_look("the recording look", lambda p, l, i: RUNNING.match(p["ToolTip"][2]))
    checks.equal("recording: icon name", props["IconName"], "corvana-tray-recording")
    checks.true("recording: the image is another", bytes(props["IconPixmap"][0][2]) != idle_pixels)
    checks.true("recording: the recording image file is there",
                os.path.isfile(os.path.join(props["IconThemePath"], "corvana-tray-recording.png")))
    checks.true("recording: the menu's first item stops", STOP_LABEL.match(labels[0]), labels)
    checks.equal("recording: the consent item follows, the lasting items stay", labels[1:],
                 ["Copy Consent Message", "Show/Hide", "Quit Corvana"])
    checks.true("NewIcon announced the recording look", watcher.signals("NewIcon"))
    recordings = os.path.join(desktop.env["HOME"], "Documents", "Corvana")
    checks.true("the page started the recording: its file is there",
                wait_until("the recording file", lambda: os.path.isdir(recordings) and os.listdir(recordings)))
    checks.equal("the window stayed hidden", visible_windows(desktop, WINDOW_NAME), [])

    first = seconds(RUNNING.match(props["ToolTip"][2]))
    time.sleep(2.5)
    props, labels, ids = look()
    later = seconds(RUNNING.match(props["ToolTip"][2]))
    checks.true("the tooltip's time runs on", later >= first + 2, (first, later))
    checks.true("the menu's time runs with it", abs(seconds(STOP_LABEL.match(labels[0])) - later) <= 1, labels[0])
    tooltips = len(watcher.signals("NewToolTip"))
    checks.true("NewToolTip each second, at most", 2 <= tooltips <= 2 + 2 * (later + 1), tooltips)
    checks.true("the label changes in place (ItemsPropertiesUpdated)", watcher.signals("ItemsPropertiesUpdated"))

    checks.equal("nothing on the clipboard before", clipboard_text(desktop), None)
    click(ids["Copy Consent Message"])
    checks.equal("Copy Consent Message puts the saved message on the clipboard",
                 wait_until("the clipboard's text", lambda: clipboard_text(desktop)), CONSENT_MESSAGE)

    silent = notifications.wait_for("No sound from the microphone", timeout=25.0)
    checks.equal("silence: the notification names the program", silent["app_name"], "Corvana")
    stop_label = labels[0]
    click(ids[stop_label])
    props, labels, ids = wait_look("the idle look again", lambda p, l, i: p["ToolTip"][2] == IDLE_TOOLTIP)
    checks.equal("after: icon", props["IconName"], "corvana-tray")
    checks.equal("after: image", bytes(props["IconPixmap"][0][2]), idle_pixels)
    checks.equal("after: menu", labels[0], "Start Recording")
    checks.true("after: no consent item", "Copy Consent Message" not in labels, labels)
    checks.true("no recording left running", "Recording" not in props["ToolTip"][2])

    # Without an API key the page's summary fails; the window is hidden, so the desktop tells.
    failed = notifications.wait_for("Summary failed")
    checks.true("summary failed: the page's message", "API key" in failed["body"], failed["body"])
    checks.equal("summary failed: a Retry button", failed["actions"], ["retry", "Retry"])
    notifications.invoke(failed["id"], "retry")
    checks.equal("Retry brings up the window", len(wait_visible_count(desktop, WINDOW_NAME, 1)), 1)
    # The retry fails again, but now the user looks at the window, which shows the failure itself.
    time.sleep(3.0)
    checks.equal("no notification while the user looks at the window",
                 [n["summary"] for n in notifications.shown()].count("Summary failed"), 1)

    gdbus_call(desktop, service, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
    wait_look("a middle click's recording", lambda p, l, i: RUNNING.match(p["ToolTip"][2]))
    checks.true("a middle click starts a recording", True)

    window = wait_visible_count(desktop, WINDOW_NAME, 1)[0]
    xdotool(desktop, "windowactivate", "--sync", window)
    xdotool(desktop, "key", "--window", window, "alt+F4")
    checks.equal("closing while recording hides the window", wait_visible_count(desktop, WINDOW_NAME, 0), [])
    checks.equal("and the program goes on", app.process.poll(), None)
    hidden = notifications.wait_for("Corvana is still recording")
    checks.true("and says so", "hidden" in hidden["body"], hidden["body"])
    props, _, _ = look()
    checks.true("the recording goes on", RUNNING.match(props["ToolTip"][2]), props["ToolTip"][2])
    silent_again = wait_until("the second recording's silence", lambda: [
        n for n in notifications.shown() if n["summary"] == "No sound from the microphone"][1:], 25.0)[0]
    checks.equal("one notification per kind: the next replaces the last", silent_again["replaces_id"], silent["id"])

    gdbus_call(desktop, service, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
    wait_look("the middle click's stop", lambda p, l, i: p["ToolTip"][2] == IDLE_TOOLTIP)
    checks.true("a second middle click stops it", True)
    kinds = [n["summary"] for n in notifications.shown()]
    checks.equal("nothing told twice without replacing", len([n for n in notifications.shown() if not n["replaces_id"]]),
                 len(set(kinds)))

    props, _, ids = look()
    click(ids["Quit Corvana"])
    checks.equal("Quit Corvana exits with 0", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())
checks.finish()
