"""Reading the X server the way a window manager or panel would: xdotool, xprop and xwininfo."""
import re

from session import wait_until


def visible_windows(desktop, name):
    result = desktop.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return result.stdout.split()


def wait_visible_count(desktop, name, count, timeout=10.0):
    """Waits until exactly `count` windows named `name` are visible; answers their ids."""
    def check():
        windows = visible_windows(desktop, name)
        return (windows or ["none"]) if len(windows) == count else None
    return [w for w in wait_until(f"{count} visible window(s) named {name}", check, timeout) if w != "none"]


def xprop(desktop, window, *names):
    return desktop.run(["xprop", "-id", window, *names], capture_output=True, text=True).stdout


def geometry(desktop, window):
    text = desktop.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    def field(label):
        return int(re.search(rf"{label}:\s+(\d+)", text).group(1))
    return {"width": field("Width"), "height": field("Height"), "depth": field("Depth")}


def position(desktop, window):
    text = desktop.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", text).group(1)) for axis in "XY")


def visible_windows_of(desktop, pid):
    result = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return result.stdout.split()


def xdotool(desktop, *args):
    desktop.run(["xdotool", *args])
