"""A real HTTP proxy for the tests: Debian's tinyproxy on 127.0.0.1, started by the test with a
configuration of its own, as an ordinary process. It connects onwards from 127.0.0.2, so a
server on 127.0.0.1 tells a request that came through it from one that did not."""

import os
import re
import shutil
import socket
import subprocess

from servers import free_port
from waiting import wait_for

# The loopback address the proxy's onward connections come from.
OUTGOING = "127.0.0.2"


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Tinyproxy:
    """tinyproxy listening on 127.0.0.1:`port`; `url` is its address as a proxy setting.
    With `credentials` ("name", "password") it asks for them (HTTP Basic), and `url` carries them."""

    def __init__(self, folder, credentials=None):
        program = shutil.which("tinyproxy")
        if program is None:
            raise AssertionError("tinyproxy is not installed (scripts/bootstrap.sh --tests installs it)")
        self.port = free_port()
        user_info = f"{credentials[0]}:{credentials[1]}@" if credentials else ""
        self.url = f"http://{user_info}127.0.0.1:{self.port}"
        self.log = os.path.join(folder, f"tinyproxy-{self.port}.log")
        configuration = os.path.join(folder, f"tinyproxy-{self.port}.conf")
        with open(configuration, "w") as f:
            f.write(f"Port {self.port}\nListen 127.0.0.1\nBind {OUTGOING}\nTimeout 60\nMaxClients 50\n"
                    f"LogFile \"{self.log}\"\nLogLevel Info\nAllow 127.0.0.1\n")
            if credentials:
                f.write(f"BasicAuth {credentials[0]} {credentials[1]}\n")
        self.process = subprocess.Popen([program, "-d", "-c", configuration],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.process.poll() is not None or _accepts(self.port), 15, "tinyproxy to listen")
        if self.process.poll() is not None:
            raise AssertionError(f"tinyproxy ended at start: {self.log_text()}")

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def requests(self):
        """(method, target) of every request the proxy was given, in order."""
        return re.findall(r"Request \(file descriptor \d+\): (\S+) (\S+) HTTP/", self.log_text())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
