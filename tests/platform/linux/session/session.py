#!/usr/bin/python3
"""A private headless desktop for one test: an X server (Xvfb), a compositor (xcompmgr), a D-Bus
session bus without service activation and, on request, gnome-keyring with an unlocked login
collection. Every daemon is a child of this process and is ended by its PID.

    session.py [--keyring] [--no-x] -- COMMAND [ARGS...]

runs COMMAND inside the desktop and exits with its exit code. Python tests import it and use
`Desktop` directly."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
KEYRING_PASSWORD = "corvana-test-keyring"


def wait_until(what, check, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.05)
    raise TimeoutError(f"timed out waiting for {what}")


class Desktop:
    def __init__(self, keyring=False, x=True, compositor=True):
        self.dir = tempfile.mkdtemp(prefix="corvana-desktop-")
        self.processes = []
        self.env = dict(os.environ)
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        NO_AT_BRIDGE="1")
        # GTK, fontconfig and WebKit keep caches until exit by design; their leak reports say
        # nothing about the program under test.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        try:
            self._start_bus()
            if x:
                self._start_x(compositor)
            if keyring:
                self.start_keyring()
        except BaseException:
            self.close()
            raise

    def spawn(self, args, **kwargs):
        kwargs.setdefault("env", self.env)
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def run(self, args, **kwargs):
        return subprocess.run(args, env=self.env, **kwargs)

    def _start_bus(self):
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket))
        self.spawn(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                   stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket
        wait_until("the session bus", lambda: self.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
             "org.freedesktop.DBus.GetId"], capture_output=True).returncode == 0)

    def _start_x(self, compositor):
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        if not compositor:
            return
        # Transparency needs a compositor, and it must run before the window maps.
        self.spawn(["xcompmgr"], stderr=subprocess.DEVNULL)
        wait_until("the compositor", self._composited)

    def _composited(self):
        probe = ("import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
                 "Gdk.init([]); raise SystemExit(0 if Gdk.Screen.get_default().is_composited() else 1)")
        return self.run(["/usr/bin/python3", "-c", probe], capture_output=True).returncode == 0

    def start_keyring(self):
        process = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.stdin.write(KEYRING_PASSWORD.encode())
        process.stdin.close()
        wait_until("the unlocked login keyring", lambda: "boolean false" in self.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
             "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
             "string:org.freedesktop.Secret.Collection", "string:Locked"], capture_output=True, text=True).stdout)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if "--" not in argv:
        sys.exit("usage: session.py [--keyring] [--no-x] -- COMMAND [ARGS...]")
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    with Desktop(keyring="--keyring" in options, x="--no-x" not in options) as desktop:
        return desktop.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
