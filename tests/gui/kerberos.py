"""A Kerberos realm of the test's own: an MIT KDC (Debian's krb5-kdc) on 127.0.0.1, its
configuration, database, keytab and tickets in one temporary folder, and an HTTP server
that signs its users in by "Negotiate" only (python3-gssapi, accepting with the keytab of
HTTP/localhost). Nothing is written outside the folder: the programs are given their files
through the environment (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME), the server its keytab
through the credential store."""

import base64
import os
import secrets
import socket
import subprocess
import threading

import gssapi

import servers
from waiting import wait_for

REALM = "SOLVANE.TEST"
USER = "alice"
SERVICE = "HTTP/localhost"


class Kdc:
    """The realm REALM with the user USER and the service SERVICE, its KDC running until stop()."""

    def __init__(self, directory):
        self.directory = os.path.join(directory, "kerberos")
        os.makedirs(self.directory, mode=0o700)
        self.password = secrets.token_hex(12)
        self.keytab = self._path("http.keytab")
        port = servers.free_port()
        self.config = self._path("krb5.conf")
        with open(self.config, "w") as f:
            # No DNS anywhere: "localhost" is the service's host as written in the address.
            f.write(f"""[libdefaults]
  default_realm = {REALM}
  dns_lookup_kdc = false
  dns_lookup_realm = false
  rdns = false
  dns_canonicalize_hostname = false
  udp_preference_limit = 1
  forwardable = true
[realms]
  {REALM} = {{
    kdc = 127.0.0.1:{port}
  }}
[domain_realm]
  localhost = {REALM}
""")
        self.profile = self._path("kdc.conf")
        with open(self.profile, "w") as f:
            f.write(f"""[kdcdefaults]
  kdc_listen = 127.0.0.1:{port}
  kdc_tcp_listen = 127.0.0.1:{port}
[realms]
  {REALM} = {{
    database_name = {self._path("principal")}
    key_stash_file = {self._path("stash")}
    acl_file = {self._path("kadm5.acl")}
  }}
[logging]
  kdc = FILE:{self._path("kdc.log")}
  default = FILE:{self._path("kdc.log")}
""")
        self.admin_env = dict(os.environ, KRB5_CONFIG=self.config, KRB5_KDC_PROFILE=self.profile)
        self._run(["/usr/sbin/kdb5_util", "-r", REALM, "create", "-s", "-P", secrets.token_hex(12)])
        self._admin(f"addprinc -pw {self.password} {USER}")
        self._admin(f"addprinc -randkey {SERVICE}")
        self._admin(f"ktadd -k {self.keytab} {SERVICE}")
        self.process = subprocess.Popen(["/usr/sbin/krb5kdc", "-n", "-r", REALM], env=self.admin_env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self._listening(port), 15, "the KDC on 127.0.0.1")

    def _path(self, name):
        return os.path.join(self.directory, name)

    def _run(self, argv, **kwargs):
        subprocess.run(argv, env=self.admin_env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       **kwargs)

    def _admin(self, query):
        self._run(["/usr/sbin/kadmin.local", "-r", REALM, "-q", query])

    def _listening(self, port):
        if self.process.poll() is not None:
            raise AssertionError(f"krb5kdc ended with {self.process.returncode}")
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def client_env(self, ccache):
        """The environment a program of the session needs: the realm's configuration and
        the ticket cache `ccache` (which may not exist: no ticket); no client keytab."""
        return {"KRB5_CONFIG": self.config, "KRB5CCNAME": "FILE:" + ccache,
                "KRB5_CLIENT_KTNAME": "FILE:" + self._path("no-client.keytab")}

    def kinit(self, name="ticket"):
        """A ticket of USER, got as a user would with kinit; returns its cache file."""
        ccache = self._path(name)
        env = dict(os.environ, **self.client_env(ccache))
        subprocess.run(["/usr/bin/kinit", USER], input=self.password + "\n", text=True, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return ccache

    def no_ticket(self):
        """A ticket cache that does not exist."""
        return self._path("no-ticket")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class NegotiateServer:
    """An HTTP server on 127.0.0.1, reached as http://localhost:P/, that answers every request
    without a valid "Negotiate" token with 401 and the challenge. Signed in, /api/bureau gives
    the check's answer (or redirects to `check_redirect`), and any other path a page naming
    the user, which `extra_html` may complete. Records (path, Authorization header or None,
    whether credentials were delegated) of every request."""

    def __init__(self, keytab, extra_html="", check_redirect=None):
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(servers.PageHandler):
            def do_GET(self):
                authorization = self.headers.get("Authorization")
                user, delegated = server._accept(keytab, authorization)
                with server.lock:
                    server.requests.append((self.path, authorization, delegated))
                if user is None:
                    body = b"<!doctype html><title>Identification requise</title>"
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", "Negotiate")
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif self.path == "/api/bureau" and check_redirect:
                    self.send_response(302)
                    self.send_header("Location", check_redirect)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif self.path == "/api/bureau":
                    self.answer(servers.CHECK_ANSWER, "application/json")
                else:
                    page = (f"<!doctype html><meta charset=utf-8><title>Intranet</title>"
                            f"<h1>Connecté : {user}</h1>{extra_html}")
                    self.answer(page.encode(), "text/html; charset=utf-8")

        self.server = servers.serve_http(Handler)
        self.url = f"http://localhost:{self.server.server_address[1]}/"
        self.origin = self.url.rstrip("/")

    @staticmethod
    def _accept(keytab, authorization):
        """The signed-in user's name and whether credentials came delegated, or (None, False)."""
        if not authorization or not authorization.startswith("Negotiate "):
            return None, False
        try:
            credentials = gssapi.Credentials(usage="accept", store={"keytab": keytab, "rcache": "none:"})
            context = gssapi.SecurityContext(creds=credentials, usage="accept")
            context.step(base64.b64decode(authorization[len("Negotiate "):]))
        except (gssapi.exceptions.GSSError, ValueError):
            return None, False
        if not context.complete:
            return None, False
        return str(context.initiator_name), context.delegated_creds is not None

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
