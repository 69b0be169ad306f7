#!/usr/bin/python3
"""A stand-in for the desktop portal's GlobalShortcuts in tests: owns org.freedesktop.portal.Desktop
on the session bus, answers CreateSession and BindShortcuts through their Request objects as the
portal does (the user accepting every shortcut as asked), and appends one JSON line per call to the
log file named on the command line. The test presses a shortcut through
org.corvana.TestShortcuts.Press(shortcut_id), which sends Activated for the session that bound it.

    global-shortcuts-portal.py LOG"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node>
 <interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts">
   <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.corvana.TestShortcuts">
  <method name="Press"><arg type="s" direction="in"/></method>
 </interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
log_path = sys.argv[1]
sessions = {}
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def emit(record):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(record) + "\n")


def answer(conn, sender, token, results):
    """Replies with the Request path, then sends its Response, as the portal does."""
    request = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
    GLib.idle_add(lambda: conn.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                                           GLib.Variant("(ua{sv})", (0, results))) and False)
    return request


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "CreateSession":
        options = params.unpack()[0]
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        sessions[session] = sender
        emit({"event": "create_session", "session": session})
        invocation.return_value(GLib.Variant("(o)", (answer(conn, sender, options["handle_token"],
                                                            {"session_handle": GLib.Variant("s", session)}),)))
    elif method == "BindShortcuts":
        session, shortcuts, _parent, options = params.unpack()
        emit({"event": "bind", "session": session, "shortcuts": [[i, p] for i, p in shortcuts]})
        bound = GLib.Variant("a(sa{sv})", [(i, {"description": GLib.Variant("s", p.get("description", "")),
                                                 "trigger_description": GLib.Variant("s", p.get("preferred_trigger", ""))})
                                            for i, p in shortcuts])
        invocation.return_value(GLib.Variant("(o)", (answer(conn, sender, options["handle_token"], {"shortcuts": bound}),)))
    elif method == "Press":
        shortcut = params.unpack()[0]
        for session in sessions:
            conn.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                             GLib.Variant("(osta{sv})", (session, shortcut, 0, {})))
        invocation.return_value(None)


def on_get(conn, sender, path, interface, prop):
    return GLib.Variant("u", 1)


for interface in Gio.DBusNodeInfo.new_for_xml(XML).interfaces:
    bus.register_object(PATH, interface, on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: emit({"event": "ready"}), lambda *a: sys.exit("name lost"))
GLib.MainLoop().run()
