#!/usr/bin/python3
"""Who paints the page of the real program: where OpenGL can only be Mesa's software rasterizer
(no GPU render node this user may open, or LIBGL_ALWAYS_SOFTWARE), the web process is told to
paint on the CPU and the log says so; with a render node WebKit keeps its own choice; a value the
user set always stands.

    painting_test.py PATH/TO/corvana"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402

VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
SOFTWARE = "LIBGL_ALWAYS_SOFTWARE"
NOTICE = "the page is painted on the CPU"


def render_node():
    try:
        names = os.listdir("/dev/dri")
    except OSError:
        return False
    return any(name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
               for name in names)


def web_process_environment(app):
    def find():
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
                if parent != app.process.pid or name != "WebKitWebProces":
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    entries = f.read().decode(errors="replace").split("\0")
                return dict(entry.split("=", 1) for entry in entries if "=" in entry)
            except (OSError, IndexError, ValueError):
                continue
        return None
    return wait_until("the page's web process", find)


binary = sys.argv[1]
software_here = not render_node()
cases = [
    # what, environment beside the desktop's, the web process's value, whether the log tells
    ("this machine", {}, "1" if software_here else None, software_here),
    ("software asked for", {SOFTWARE: "1"}, "1", True),
    ("the user's own choice", {VARIABLE: "0", SOFTWARE: "1"}, "0", False),
]
checks = Checks()
with Desktop() as desktop:
    # The run's own environment must not decide the cases.
    desktop.env.pop(VARIABLE, None)
    desktop.env.pop(SOFTWARE, None)
    for what, env, expected, told in cases:
        app = App(desktop, binary, env={"CORVANA_LOG": "shell=info", **env})
        checks.equal(f"{what}: the web process's {VARIABLE}", web_process_environment(app).get(VARIABLE), expected)
        checks.equal(f"{what}: the log tells", NOTICE in app.log(), told)
        app.process.terminate()
        checks.equal(f"{what}: ends on SIGTERM", app.wait_exit(), 0)
        if checks.failed:
            print(app.log())
checks.finish()
