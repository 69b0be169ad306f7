#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the session bus, offers
buttons ("actions"), and appends one JSON line per Notify call (every argument but the hints, and
the id it answered) to the log file named on the command line. The test presses a button through
org.corvana.TestNotifications.InvokeAction(id, key), which sends ActionInvoked as a server does.

    notification-server.py LOG [--no-actions]"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node>
 <interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
 </interface>
 <interface name="org.corvana.TestNotifications">
  <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
 </interface>
</node>"""
PATH = "/org/freedesktop/Notifications"

log_path = sys.argv[1]
capabilities = ["body"] if "--no-actions" in sys.argv[2:] else ["actions", "body"]
next_id = [1]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def emit(record):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(record) + "\n")


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "Notify":
        app_name, replaces_id, icon, summary, body, actions, _hints, timeout = params.unpack()
        notification_id = replaces_id or next_id[0]
        if not replaces_id:
            next_id[0] += 1
        emit({"event": "notify", "id": notification_id, "app_name": app_name, "replaces_id": replaces_id,
              "icon": icon, "summary": summary, "body": body, "actions": actions, "timeout": timeout})
        invocation.return_value(GLib.Variant("(u)", (notification_id,)))
    elif method == "CloseNotification":
        conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "NotificationClosed",
                         GLib.Variant("(uu)", (params.unpack()[0], 3)))
        invocation.return_value(None)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("corvana-test", "corvana", "1", "1.2")))
    elif method == "InvokeAction":
        notification_id, key = params.unpack()
        conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                         GLib.Variant("(us)", (notification_id, key)))
        invocation.return_value(None)


node = Gio.DBusNodeInfo.new_for_xml(XML)
for interface in node.interfaces:
    bus.register_object(PATH, interface, on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: emit({"event": "ready"}), lambda *a: sys.exit("name lost"))
GLib.MainLoop().run()
