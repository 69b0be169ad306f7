#!/usr/bin/python3
"""A desktop portal's file chooser for tests: owns org.freedesktop.portal.Desktop on the session bus
and answers each OpenFile call at once, as if the user had picked a folder. The folder is the text of
the file named on the command line at the moment of the call (no file or an empty one: the user
cancelled). Each call's title and options are appended as one JSON line to the log file named second."""
import json
import pathlib
import sys

from gi.repository import Gio, GLib

PORTAL_XML = """<node><interface name="org.freedesktop.portal.FileChooser">
 <method name="OpenFile">
  <arg type="s" name="parent_window" direction="in"/><arg type="s" name="title" direction="in"/>
  <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
 </method>
 <property name="version" type="u" access="read"/>
</interface></node>"""

answer_path, log_path = pathlib.Path(sys.argv[1]), sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def respond(handle, folder):
    if folder:
        response, results = 0, {"uris": GLib.Variant("as", [Gio.File.new_for_path(folder).get_uri()])}
    else:
        response, results = 1, {}
    bus.emit_signal(None, handle, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (response, results)))
    return False


def on_call(conn, sender, path, interface, method, params, invocation):
    parent, title, options = params.unpack()
    # The request's path is fixed by the caller's name and token, so the caller can listen first.
    token = options.get("handle_token", "t")
    handle = f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/{token}"
    folder = answer_path.read_text().strip() if answer_path.exists() else ""
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps({"title": title, "directory": options.get("directory", False),
                              "parent": parent, "answer": folder}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    GLib.idle_add(respond, handle, folder)


def on_get(conn, sender, path, interface, prop):
    return GLib.Variant("u", 3)


bus.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0],
                    on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: sys.exit("name lost"))
GLib.MainLoop().run()
