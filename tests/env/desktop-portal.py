#!/usr/bin/python3
"""A stand-in for the desktop portal in tests: owns org.freedesktop.portal.Desktop on the session bus.

Its file chooser answers each OpenFile call at once, as if the user had picked a folder: the folder is
the text of the file named first on the command line at the moment of the call (no file or an empty
one: the user cancelled). Each call's title and options are appended as one JSON line to the log file
named second.

A program told to use the portal (GTK_USE_PORTAL=1) asks it for more than files: GIO then resolves
proxies and watches the network through it, and WebKit's connections, the web inspector's among them,
fail when those calls do. So it also answers as a desktop without a proxy and with full network
access does."""
import json
import pathlib
import sys

from gi.repository import Gio, GLib

PORTAL_XML = """<node>
<interface name="org.freedesktop.portal.FileChooser">
 <method name="OpenFile">
  <arg type="s" name="parent_window" direction="in"/><arg type="s" name="title" direction="in"/>
  <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
 </method>
 <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.ProxyResolver">
 <method name="Lookup">
  <arg type="s" name="uri" direction="in"/><arg type="as" name="proxies" direction="out"/>
 </method>
 <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.NetworkMonitor">
 <signal name="changed"/>
 <method name="GetAvailable"><arg type="b" name="available" direction="out"/></method>
 <method name="GetMetered"><arg type="b" name="metered" direction="out"/></method>
 <method name="GetConnectivity"><arg type="u" name="connectivity" direction="out"/></method>
 <method name="GetStatus"><arg type="a{sv}" name="status" direction="out"/></method>
 <method name="CanReach">
  <arg type="s" name="hostname" direction="in"/><arg type="u" name="port" direction="in"/>
  <arg type="b" name="reachable" direction="out"/>
 </method>
 <property name="version" type="u" access="read"/>
</interface>
</node>"""

VERSIONS = {
    "org.freedesktop.portal.FileChooser": 3,
    "org.freedesktop.portal.ProxyResolver": 1,
    "org.freedesktop.portal.NetworkMonitor": 3,
}
FULL_CONNECTIVITY = 4

answer_path, log_path = pathlib.Path(sys.argv[1]), sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


# Sent to the caller alone, as the real portal does: GTK listens without a match rule on the bus, so
# a broadcast would never reach it.
def respond(caller, handle, folder):
    # A cancel carries an empty list too: GTK 3 reads "uris" from every answer without checking that
    # it was there, and an answer without it makes GTK read an uninitialised pointer.
    uris = [Gio.File.new_for_path(folder).get_uri()] if folder else []
    response, results = (0 if folder else 1), {"uris": GLib.Variant("as", uris)}
    bus.emit_signal(caller, handle, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (response, results)))
    return False


def open_file(sender, params, invocation):
    parent, title, options = params.unpack()
    # The request's path is fixed by the caller's name and token, so the caller can listen first.
    token = options.get("handle_token", "t")
    handle = f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/{token}"
    folder = answer_path.read_text().strip() if answer_path.exists() else ""
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps({"title": title, "directory": options.get("directory", False),
                              "parent": parent, "answer": folder}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    GLib.idle_add(respond, sender, handle, folder)


NETWORK_ANSWERS = {
    "GetAvailable": GLib.Variant("(b)", (True,)),
    "GetMetered": GLib.Variant("(b)", (False,)),
    "GetConnectivity": GLib.Variant("(u)", (FULL_CONNECTIVITY,)),
    "GetStatus": GLib.Variant("(a{sv})", ({"available": GLib.Variant("b", True),
                                           "metered": GLib.Variant("b", False),
                                           "connectivity": GLib.Variant("u", FULL_CONNECTIVITY)},)),
    "CanReach": GLib.Variant("(b)", (True,)),
}


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "OpenFile":
        open_file(sender, params, invocation)
    elif method == "Lookup":
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
    else:
        invocation.return_value(NETWORK_ANSWERS[method])


def on_get(conn, sender, path, interface, prop):
    return GLib.Variant("u", VERSIONS[interface])


node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
for interface in node.interfaces:
    bus.register_object("/org/freedesktop/portal/desktop", interface, on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: sys.exit("name lost"))
GLib.MainLoop().run()
