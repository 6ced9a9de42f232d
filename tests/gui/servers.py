"""The servers the GUI tests talk to: the demonstration server, and the address a client is
set to."""

import json
import os
import subprocess
import time

from processes import BUILD_DIR
from waiting import wait_for

DEMO_SERVER = os.path.join(BUILD_DIR, "solvane_demo_server")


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
