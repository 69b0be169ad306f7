#!/usr/bin/python3
"""How the real program has its page drawn where OpenGL can only be Mesa's software rasterizer (no
GPU render node this user may open, or LIBGL_ALWAYS_SOFTWARE): the page is drawn without OpenGL, so
the web process starts neither llvmpipe's threads nor a compositor thread, and the web process is
told to paint on the CPU for the case of a window under automation, which keeps the compositor
for WebDriver's screenshots unless told to draw as a user's window does; both are logged, and a
value of WEBKIT_SKIA_ENABLE_CPU_RENDERING the user set stands. With a GPU render node WebKit keeps
its own choice and the log says nothing.

    painting_test.py PATH/TO/corvana"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import WINDOW_NAME, App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402
from x11 import wait_visible_count  # noqa: E402

VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
SOFTWARE = "LIBGL_ALWAYS_SOFTWARE"
AUTOMATION = ("--automation",)
AS_A_USER = {"CORVANA_AUTOMATION_DRAWING": "user"}
PAINTED = "the page is painted on the CPU"
DRAWN = "the page is drawn without it"
# Threads of a web process that draws through OpenGL: llvmpipe's rasterizer threads and WebKit's
# threaded compositor (a thread's name keeps its last 15 characters).
OPENGL_THREADS = ("llvmpipe-", "eadedCompositor")
# With OpenGL, both come up with the page's first frame; this leaves the slowest start seen on a
# loaded machine room to show them.
FIRST_FRAME_ROOM = 5.0


def render_node():
    try:
        names = os.listdir("/dev/dri")
    except OSError:
        return False
    return any(name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
               for name in names)


def web_process(app):
    def find():
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
            except (OSError, IndexError, ValueError):
                continue
            if parent == app.process.pid and name == "WebKitWebProces":
                return pid
        return None
    return wait_until("the page's web process", find)


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().decode(errors="replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def opengl_threads(pid):
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            continue
    return sorted(name for name in names if name.startswith(OPENGL_THREADS))


binary = sys.argv[1]
software_here = not render_node()
cases = [
    # what, arguments, environment beside the desktop's, whether the page is drawn without OpenGL,
    # the web process's value of VARIABLE
    ("this machine", (), {}, software_here, "1" if software_here else None),
    ("software asked for", (), {SOFTWARE: "1"}, True, "1"),
    ("the user's own choice", (), {SOFTWARE: "1", VARIABLE: "0"}, True, "0"),
    ("under automation", AUTOMATION, {SOFTWARE: "1"}, False, "1"),
    ("under automation drawing as a user's window", AUTOMATION, {SOFTWARE: "1", **AS_A_USER}, True, "1"),
    ("drawing as a user's window without automation", (), {SOFTWARE: "1", **AS_A_USER}, True, "1"),
]
checks = Checks()
with Desktop() as desktop:
    # The run's own environment must not decide the cases.
    desktop.env.pop(SOFTWARE, None)
    desktop.env.pop(VARIABLE, None)
    for what, args, env, software, value in cases:
        # No tray on this desktop: the window shows by itself and the page draws its first frame.
        app = App(desktop, binary, args=args, env={"CORVANA_LOG": "shell=info", **env})
        pid = web_process(app)
        checks.equal(f"{what}: the web process's {VARIABLE}", environment_of(pid).get(VARIABLE), value)
        wait_visible_count(desktop, WINDOW_NAME, 1, timeout=20.0)
        checks.equal(f"{what}: the log tells of painting on the CPU", PAINTED in app.log(), value == "1")
        checks.equal(f"{what}: the log tells of drawing without OpenGL", DRAWN in app.log(), software)
        if software:
            deadline = time.monotonic() + FIRST_FRAME_ROOM
            while time.monotonic() < deadline and not opengl_threads(pid):
                time.sleep(0.1)
            checks.equal(f"{what}: no OpenGL threads in the web process", opengl_threads(pid), [])
        app.process.terminate()
        checks.equal(f"{what}: ends on SIGTERM", app.wait_exit(), 0)
        if checks.failed:
            print(app.log())
checks.finish()
