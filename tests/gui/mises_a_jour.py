"""The pieces of an update seen from outside, shared by the update tests and benchmark: a
certificate authority of the test's own, an HTTPS Solvane server offering one release,
signatures made with the real minisign tool, and digests of an installed bundle."""

import base64
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import tarfile
import time

import servers

ARCHIVE_PATH = "/paquets/solvane.tar.gz"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, capture_output=True)


class Authority:
    """A certificate authority and a certificate for 127.0.0.1, made in `folder`, and a
    bundle of the system's authorities with this one added."""

    def __init__(self, folder):
        self.key = os.path.join(folder, "ca.key")
        self.certificate = os.path.join(folder, "ca.pem")
        self.server_key = os.path.join(folder, "server.key")
        self.server_certificate = os.path.join(folder, "server.pem")
        self.bundle = os.path.join(folder, "bundle.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", self.key, "-out", self.certificate, "-days", "2", "-subj", "/CN=Solvane update test CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        request = os.path.join(folder, "server.csr")
        extensions = os.path.join(folder, "server.ext")
        with open(extensions, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", self.server_key, "-out", request, "-subj", "/CN=127.0.0.1")
        openssl("x509", "-req", "-in", request, "-CA", self.certificate, "-CAkey", self.key, "-CAcreateserial",
                "-days", "2", "-extfile", extensions, "-out", self.server_certificate)
        with open(self.bundle, "wb") as out:
            for part in (SYSTEM_BUNDLE, self.certificate):
                with open(part, "rb") as f:
                    out.write(f.read())


class UpdateServer:
    """An HTTPS Solvane server on 127.0.0.1 offering one update: its manifest, its archive
    (whole, or cut in the middle while announcing its whole length). Logs every request."""

    def __init__(self, authority, offer, archive, cut_short=False, gates=()):
        self.manifest = offer
        self.archive = archive
        self.cut_short = cut_short
        # A slow line: the archive goes in len(gates) + 1 pieces, each after the test has
        # opened the gate before it (threading.Event).
        self.gates = list(gates)
        self.requests = []  # (path, User-Agent)
        self.arrivals = []  # (time.monotonic(), path)
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.arrivals.append((time.monotonic(), self.path))
                outer.requests.append((self.path, self.headers.get("User-Agent", "")))
                if self.path == "/api/bureau":
                    self.reply(200, b'{"logiciel": "solvane"}', "application/json")
                elif self.path.startswith("/api/bureau/mise-a-jour/"):
                    self.reply(200, json.dumps(outer.manifest).encode(), "application/json")
                elif self.path == ARCHIVE_PATH and outer.gates:
                    self.trickle(outer.archive, outer.gates)
                elif self.path == ARCHIVE_PATH:
                    self.reply(200, outer.archive, "application/octet-stream", outer.cut_short)
                else:
                    self.reply(200, "<!doctype html><title>Serveur</title><h1>Serveur de mises à jour</h1>".encode(),
                               "text/html; charset=utf-8")

            def reply(self, status, body, kind, cut_short=False):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:len(body) // 2] if cut_short else body)
                if cut_short:
                    self.close_connection = True

            def trickle(self, body, gates):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                size = len(body) // (len(gates) + 1)
                try:
                    for i in range(len(gates) + 1):
                        if i > 0 and not gates[i - 1].wait(90):
                            return  # the test went away
                        end = len(body) if i == len(gates) else (i + 1) * size
                        self.wfile.write(body[i * size:end])
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    self.close_connection = True  # the client stopped the download

            def log_message(self, *args):
                pass

        self.server = servers.serve_https(Handler, authority)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}/"

    def user_agents(self, path):
        return [agent for p, agent in list(self.requests) if p == path]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def sign(archive, key, trusted_comment, folder):
    """base64 of the minisign signature file of `archive`, made with `key`."""
    data = os.path.join(folder, "signed.tar.gz")
    with open(data, "wb") as f:
        f.write(archive)
    subprocess.run(["minisign", "-S", "-s", key, "-m", data, "-x", data + ".minisig", "-t", trusted_comment],
                   check=True, capture_output=True)
    with open(data + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def tree_digest(root):
    """One digest of every path, kind and content under `root`."""
    digest = hashlib.sha256()
    for folder, folders, files in sorted(os.walk(root)):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest.update(os.path.relpath(path, root).encode())
            if os.path.islink(path):
                digest.update(os.readlink(path).encode())
            else:
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


def program_in_archive(path):
    with tarfile.open(path) as archive:
        return archive.extractfile("solvane/bin/solvane").read()


def trusting(authority, argv):
    """`argv` run in a private mount namespace where `authority` is part of the system's
    certificate bundle: the program's own checks stay as they are."""
    mount = "mount --bind \"$1\" " + SYSTEM_BUNDLE + " && shift && exec \"$@\""
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    return [*unshare, "sh", "-c", mount, "sh", authority.bundle, *argv]


def manifest(version, server_url, signature):
    return {"version": version, "pub_date": "2026-12-01T09:00:00Z",
            "platforms": {"linux-x86_64-tar.gz": {"url": server_url.rstrip("/") + ARCHIVE_PATH,
                                                  "signature": signature}}}


def french_size(count):
    """A size as the client writes it: "12,4 Mo" (units of 1000, a decimal comma)."""
    if count < 1000:
        return f"{count} octet" if count < 2 else f"{count} octets"
    divisor = 1000
    for unit in ("ko", "Mo", "Go"):
        tenths = (count * 10 + divisor // 2) // divisor
        if tenths < 10000 or unit == "Go":
            return f"{tenths // 10},{tenths % 10} {unit}"
        divisor *= 1000
