#!/usr/bin/python3
"""A StatusNotifierWatcher for tests: owns org.kde.StatusNotifierWatcher on the session bus, accepts
item registrations like a desktop panel does and appends one JSON line per registered item (its
properties and its dbusmenu layout) to the log file named on the command line, and one line per
signal a registered item sends afterwards (NewIcon, NewToolTip, the menu's LayoutUpdated and
ItemsPropertiesUpdated), as a panel listens for them."""
import json
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
 <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
log_path = sys.argv[1]
items = []
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def emit(record):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(record) + "\n")


def layout_to_py(node):
    item_id, props, children = node
    return {"id": item_id, "props": dict(props), "children": [layout_to_py(c) for c in children]}


def describe(service, path):
    record = {"event": "registered", "service": service, "path": path}
    try:
        props = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", (ITEM_INTERFACE,)), None, 0, 5000, None).unpack()[0]
        record["props"] = {k: props.get(k) for k in ("Id", "Title", "Status", "Category", "IconName", "Menu", "ItemIsMenu")}
        tooltip = props.get("ToolTip")
        if tooltip:
            record["props"]["ToolTip"] = {"title": tooltip[2], "description": tooltip[3]}
        pixmaps = props.get("IconPixmap") or []
        record["props"]["IconPixmapSizes"] = [[w, h] for (w, h, _) in pixmaps]
        if props.get("Menu"):
            layout = bus.call_sync(service, props["Menu"], "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
            record["menu"] = layout_to_py(layout)
    except GLib.Error as error:
        record["error"] = error.message
    emit(record)
    return False


def on_item_signal(conn, sender, path, interface, member, params):
    emit({"event": "signal", "sender": sender, "path": path, "interface": interface, "member": member,
          "args": json.loads(json.dumps(params.unpack(), default=str))})


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        arg = params.unpack()[0]
        # Some items pass their object path, others their bus name; the sender is the service then.
        service, obj = (sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem")
        items.append(service + obj)
        for watched in ("org.kde.StatusNotifierItem", "com.canonical.dbusmenu"):
            conn.signal_subscribe(sender, watched, None, None, None, Gio.DBusSignalFlags.NONE, on_item_signal)
        invocation.return_value(None)
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "StatusNotifierItemRegistered", GLib.Variant("(s)", (service + obj,)))
        # Give the item a moment to export its menu before reading it, as a panel would.
        GLib.timeout_add(300, describe, service, obj)
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, interface, prop):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[prop]


bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0],
                    on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: emit({"event": "ready"}), lambda *a: sys.exit("name lost"))
GLib.MainLoop().run()
