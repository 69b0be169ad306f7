#!/usr/bin/python3
"""WebKit automation of the real program: refused on a normal start, allowed with --automation,
where WebKitWebDriver drives the product's own page and calls the bridge from it.

    automation_test.py PATH/TO/corvana"""
import json
import os
import http.server
import socket
import sys
import threading
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop, wait_until  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def request(port, method, path, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return json.load(response)
    except urllib.error.HTTPError as error:
        return json.load(error)
    except TimeoutError:
        return {"value": {"error": "no answer"}}


class PlainJsonServer(http.server.BaseHTTPRequestHandler):
    """Answers every POST with JSON and no CORS headers at all, like a server that knows nothing
    of the app's origin; OPTIONS preflights get 405."""

    def do_OPTIONS(self):
        self.server.requests += 1
        self.send_response(405)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        self.server.requests += 1
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'{"served": true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainJsonServer)
    server.requests = 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def attach(desktop, binary, args, session_timeout=60, env=None):
    """Starts the app with an inspector port and a driver attached to it; answers both and the
    driver's answer to a new session."""
    inspector, driver_port = free_port(), free_port()
    app = App(desktop, binary, args, env={"WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}", **(env or {})})
    wait_until("the inspector port", lambda: accepts(inspector) or app.process.poll() is not None, 30)
    driver = desktop.spawn(["WebKitWebDriver", f"--port={driver_port}", f"--target=127.0.0.1:{inspector}"],
                           stdout=app.output, stderr=app.output)
    wait_until("the driver", lambda: accepts(driver_port), 30)
    session = request(driver_port, "POST", "/session", {"capabilities": {"alwaysMatch": {}}}, session_timeout)
    return app, driver, driver_port, session


binary = sys.argv[1]
checks = Checks()
with Desktop() as desktop:
    # A refusing app never answers the driver's request for a session; a permitted one answers
    # within a few seconds.
    app, driver, port, session = attach(desktop, binary, [], session_timeout=15)
    checks.true("a normal start refuses automation", "sessionId" not in session.get("value", {}), session)
    driver.terminate()
    app.process.terminate()
    checks.equal("and ends with 0 on SIGTERM", app.wait_exit(), 0)
    if checks.failed:
        print(app.log())

    gemini, gemini_url = serve()
    # Another host: allowlist patterns cannot tell ports apart.
    other, other_url = serve()
    other_url = other_url.replace("127.0.0.1", "localhost")
    app, driver, port, session = attach(desktop, binary, ["--automation"],
                                        env={"CORVANA_GEMINI_BASE_URL": gemini_url + "/"})
    value = session.get("value", {})
    checks.true("--automation allows a session", "sessionId" in value, session)
    if "sessionId" in value:
        sid = value["sessionId"]
        checks.equal("browser name", value["capabilities"].get("browserName"), "Corvana")
        url = request(port, "GET", f"/session/{sid}/url")["value"]
        checks.equal("the page comes from the app scheme", url, "corvana://localhost/index.html")
        script = ("const done = arguments[arguments.length - 1];"
                  "window.__corvana.invoke('list_recordings', {}).then((r) => done({ ok: r }), (e) => done({ error: e }));")
        answer = request(port, "POST", f"/session/{sid}/execute/async", {"script": script, "args": []})["value"]
        checks.equal("list_recordings through the real page's bridge", answer, {"ok": []})
        script = ("const done = arguments[arguments.length - 1];"
                  "window.__corvana.invoke('stop_recording').then((r) => done({ ok: r }),"
                  " (e) => done({ error: String(e), code: e.code }));")
        answer = request(port, "POST", f"/session/{sid}/execute/async", {"script": script, "args": []})["value"]
        checks.equal("a failure reads as its plain text, with its code", answer,
                     {"error": "Not currently recording", "code": "not_recording"})
        answer = request(port, "POST", f"/session/{sid}/execute/async", {"script": (
            "const done = arguments[arguments.length - 1];"
            "window.__corvana.invoke('shell:gemini_base_url').then(done, (e) => done('error ' + e));"), "args": []})["value"]
        checks.equal("the Gemini base address comes from the environment", answer, gemini_url)
        post = ("const [url, done] = arguments;"
                "fetch(url + '/v1beta/models/m:generateContent?key=k', { method: 'POST',"
                " headers: { 'Content-Type': 'application/json', 'x-goog-api-key': 'k' }, body: '{}' })"
                ".then((r) => r.json()).then((j) => done(j), (e) => done('refused: ' + e.name));")
        answer = request(port, "POST", f"/session/{sid}/execute/async", {"script": post, "args": [gemini_url]})["value"]
        checks.equal("the Gemini endpoint answers without CORS headers", answer, {"served": True})
        answer = request(port, "POST", f"/session/{sid}/execute/async", {"script": post, "args": [other_url]})["value"]
        checks.equal("any other server is refused", answer, "refused: TypeError")
        # The page's content policy stops it before CORS would: nothing leaves for that server.
        checks.equal("and the request never reaches it", other.requests, 0)
    driver.terminate()
    app.process.terminate()
    checks.equal("ends with 0 on SIGTERM", app.wait_exit(), 0)
    gemini.shutdown()
    other.shutdown()
    if checks.failed:
        print(app.log())
checks.finish()
