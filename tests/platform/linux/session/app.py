"""Starting the program under test inside a Desktop and waiting for it."""
import json
import os
import subprocess
import time

from session import wait_until

WINDOW_NAME = "^Corvana$"


class App:
    def __init__(self, desktop, binary, args=(), env=None):
        self.desktop = desktop
        self.output_path = os.path.join(desktop.dir, f"app-{time.monotonic_ns()}.log")
        self.output = open(self.output_path, "w")
        self.process = desktop.spawn([binary, *args], env={**desktop.env, **(env or {})},
                                     stdout=self.output, stderr=subprocess.STDOUT)

    def wait_exit(self, timeout=15.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def log(self):
        self.output.flush()
        with open(self.output_path, errors="replace") as f:
            return f.read()


class Watcher:
    """The test panel: a StatusNotifierWatcher process and the items it saw register."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.log_path = os.path.join(desktop.dir, f"watcher-{time.monotonic_ns()}.jsonl")
        open(self.log_path, "w").close()
        watcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "env", "sni-watcher.py")
        self.process = desktop.spawn(["/usr/bin/python3", watcher, self.log_path])
        wait_until("the watcher", lambda: any(line.get("event") == "ready" for line in self.lines()))

    def lines(self):
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_item(self, count=1, timeout=20.0):
        return wait_until(f"{count} item registration(s)",
                          lambda: (lambda items: items[count - 1] if len(items) >= count else None)(
                              [line for line in self.lines() if "service" in line]), timeout)

    def signals(self, member):
        return [line for line in self.lines() if line.get("event") == "signal" and line["member"] == member]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def activate(desktop, item):
    """A left click on the tray item, as a panel sends it."""
    return gdbus_call(desktop, item["service"], item["path"], "org.kde.StatusNotifierItem.Activate", "10", "10")


def gdbus_call(desktop, service, path, method, *args):
    result = desktop.run(["gdbus", "call", "--session", "-d", service, "-o", path, "-m", method, *args],
                         capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else "error: " + result.stderr.strip()


def item_properties(service, path, env):
    from gi.repository import Gio, GLib
    bus = Gio.DBusConnection.new_for_address_sync(
        env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    props = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None, 0, 5000, None).unpack()[0]
    layout = None
    if props.get("Menu"):
        reply = bus.call_sync(service, props["Menu"], "com.canonical.dbusmenu", "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
        def convert(node):
            node_id, node_props, children = node
            return {"id": node_id, "props": dict(node_props), "children": [convert(c) for c in children]}
        layout = convert(reply)
    return props, layout


class Notifications:
    """The test's notification server: a process that records every Notify call."""

    def __init__(self, desktop, actions=True):
        self.desktop = desktop
        self.log_path = os.path.join(desktop.dir, f"notifications-{time.monotonic_ns()}.jsonl")
        open(self.log_path, "w").close()
        server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "env", "notification-server.py")
        self.process = desktop.spawn(["/usr/bin/python3", server, self.log_path] + ([] if actions else ["--no-actions"]))
        wait_until("the notification server", lambda: any(line.get("event") == "ready" for line in self.lines()))

    def lines(self):
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def shown(self):
        return [line for line in self.lines() if line.get("event") == "notify"]

    def wait_for(self, summary, timeout=20.0):
        return wait_until(f"a notification '{summary}'",
                          lambda: next((n for n in reversed(self.shown()) if n["summary"] == summary), None), timeout)

    def invoke(self, notification_id, key):
        return gdbus_call(self.desktop, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.corvana.TestNotifications.InvokeAction", str(notification_id), key)
