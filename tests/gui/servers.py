"""The servers the GUI tests talk to: the demonstration server, the handlers of the tests'
own small servers, and the address a client is set to."""

import http.server
import json
import os
import ssl
import subprocess
import threading
import time

from processes import BUILD_DIR
from waiting import wait_for

DEMO_SERVER = os.path.join(BUILD_DIR, "solvane_demo_server")
# What a Solvane server answers at api/bureau.
CHECK_ANSWER = b'{"logiciel": "solvane"}'


class PageHandler(http.server.BaseHTTPRequestHandler):
    """The handler of a test's own small server: whole answers, and no log."""

    def answer(self, body, kind, headers=()):
        self.send_response(200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class OnePageHandler(PageHandler):
    """A Solvane server of the smallest kind: its check answer, and PAGE at every other path."""

    PAGE = ""

    def do_GET(self):
        if self.path == "/api/bureau":
            self.answer(CHECK_ANSWER, "application/json")
        else:
            self.answer(self.PAGE.encode(), "text/html; charset=utf-8")


def serve_http(handler):
    """`handler` served on 127.0.0.1, in a thread; returns the server (stop it with shutdown,
    then server_close)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def root_address(server):
    """The root address of a server `serve_http` started: "http://127.0.0.1:P/"."""
    return f"http://127.0.0.1:{server.server_address[1]}/"


def serve_https(handler, authority):
    """`handler` served over TLS with the test authority's server certificate on 127.0.0.1,
    in a thread; returns the server (stop it with shutdown, then server_close)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(authority.server_certificate, authority.server_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class DemoServer:
    """build/solvane_demo_server on 127.0.0.1; `url` is its root address ("http://127.0.0.1:P/")."""

    def __init__(self, directory, port=0, *extra):
        self.ready = os.path.join(directory, f"demo-{time.monotonic_ns()}.ready")
        self.log = self.ready.replace(".ready", ".log")
        self.process = subprocess.Popen(
            [DEMO_SERVER, "--port", str(port), "--ready", self.ready, "--log", self.log, *extra],
            stdout=subprocess.DEVNULL,
        )
        self.url = wait_for(self._read_ready, 15, "the demonstration server")
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])

    def _read_ready(self):
        try:
            with open(self.ready) as f:
                text = f.read().strip()
            return text if text.endswith("/") else None
        except FileNotFoundError:
            return None

    @property
    def origin(self):
        return self.url.rstrip("/")

    def requests(self):
        """(method, target, user agent) of every request so far."""
        try:
            with open(self.log) as f:
                return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def free_port():
    """A port on 127.0.0.1 where nothing listens (for a server that is not up yet)."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_personal_choice(user, address):
    os.makedirs(user.config_file(), exist_ok=True)
    with open(user.config_file("serveur.json"), "w") as f:
        json.dump({"serveur": address}, f)
