"""One proxy for every request of the client: with a real proxy (tinyproxy) named by the
desktop's settings (GNOME's, through GSettings) or by the environment alone, the server
check, the pages, the update check and the archive all go through it, and the client works
to the end of an update; a proxy that is down is named in the "cannot be reached" message.

The proxy connects onwards from 127.0.0.2 and the servers log who called them, so a request
that went round the proxy shows. Updating needs a bundle: the build is installed into the
test's folder, and its update is an archive of that same bundle under a higher version,
signed with the build's development key. The servers' certificates come from an authority
of the test's own, which the client trusts through a private mount namespace.
"""

import io
import json
import os
import re
import subprocess
import tarfile

import mises_a_jour
import navigateur
import support
from mises_a_jour import ARCHIVE_PATH
from proxies import OUTGOING, Tinyproxy
import servers
from servers import CHECK_ANSWER

DEVELOPMENT_KEY = os.path.join(support.BUILD_DIR, "development-key", "minisign.key")
PAGE_TITLE = "Derrière le proxy"


def project_version():
    with open(os.path.join(support.BUILD_DIR, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def next_version(version):
    major, minor, patch = version.split("-")[0].split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


class LoggingServer:
    """An HTTPS server on 127.0.0.1 answering `routes(path)` -> (body, kind); logs (caller's
    address, path, User-Agent) of every request."""

    def __init__(self, authority, routes):
        self.calls = []
        outer = self

        class Handler(servers.PageHandler):
            def do_GET(self):
                outer.calls.append((self.client_address[0], self.path, self.headers.get("User-Agent", "")))
                self.answer(*routes(self.path))

        self.server = servers.serve_https(Handler, authority)
        self.port = self.server.server_address[1]
        self.url = f"https://127.0.0.1:{self.port}/"

    def callers(self, predicate):
        return [address for address, path, agent in list(self.calls) if predicate(path, agent)]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Proxy(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.authority = mises_a_jour.Authority(self.user.root)
        self.proxy = Tinyproxy(self.user.root)
        self.addCleanup(self.proxy.stop)
        self.current = project_version()
        self.new = next_version(self.current)

    def install_bundle(self):
        """The build installed as a bundle of its own; returns its folder and an archive of it."""
        bundle = os.path.join(self.user.home, ".local", "opt", "solvane")
        subprocess.run(["cmake", "--install", support.BUILD_DIR, "--prefix", bundle], check=True,
                       capture_output=True)
        packed = io.BytesIO()
        with tarfile.open(fileobj=packed, mode="w:gz") as archive:
            archive.add(bundle, arcname="solvane")
        return bundle, packed.getvalue()

    def serve(self, archive):
        """The Solvane server (pages, check, update manifest) and, on another port, the archive."""
        self.archives = LoggingServer(self.authority, lambda path: (archive, "application/octet-stream"))
        self.addCleanup(self.archives.stop)
        signature = mises_a_jour.sign(archive, DEVELOPMENT_KEY, f"version:{self.new}", self.user.root)
        manifest = json.dumps(mises_a_jour.manifest(self.new, self.archives.url, signature)).encode()

        def routes(path):
            if path == "/api/bureau":
                return CHECK_ANSWER, "application/json"
            if path.startswith("/api/bureau/mise-a-jour/"):
                return manifest, "application/json"
            return f"<!doctype html><title>{PAGE_TITLE}</title><h1>{PAGE_TITLE}</h1>".encode(), "text/html; charset=utf-8"

        self.server = LoggingServer(self.authority, routes)
        self.addCleanup(self.server.stop)
        support.write_personal_choice(self.user, self.server.url)

    def desktop_proxy(self, proxy_url, **env):
        """GNOME's proxy settings, written with the real gsettings tool into the settings the
        client reads; `env` for the client: the GNOME desktop and that settings backend."""
        env = dict(XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="keyfile", **env)
        host, port = proxy_url.rsplit("/", 1)[1].rsplit(":", 1)
        for schema, key, value in (("org.gnome.system.proxy", "mode", "manual"),
                                   ("org.gnome.system.proxy", "ignore-hosts", "@as []"),
                                   ("org.gnome.system.proxy.http", "host", host),
                                   ("org.gnome.system.proxy.http", "port", port),
                                   ("org.gnome.system.proxy.https", "host", host),
                                   ("org.gnome.system.proxy.https", "port", port)):
            subprocess.run(["gsettings", "set", schema, key, value], env=self.user.env(**env), check=True)
        return env

    def update_through_the_proxy(self, **env):
        bundle, archive = self.install_bundle()
        self.serve(archive)
        client = self.start(mises_a_jour.trusting(self.authority, [os.path.join(bundle, "bin", "solvane")]), **env)
        try:
            support.wait_for_text(PAGE_TITLE, timeout=40)
        except AssertionError:
            raise AssertionError(f"no page; the client said: {client.stderr()}\nproxy: {self.proxy.requests()}") from None
        support.wait_for_text(f"La version {self.new} de Solvane est disponible", timeout=40)
        navigateur.activate(support.dialog_button("Installer maintenant"))
        # Installed, the client starts again and checks its server once more.
        support.wait_for(lambda: len(self.server.callers(lambda path, agent: path == "/api/bureau")) >= 2, timeout=90,
                         what="the client started again to check its server")
        support.wait_for_text(PAGE_TITLE, timeout=40)

        checks = self.server.callers(lambda path, agent: path == "/api/bureau" and agent.startswith("Solvane-Bureau/"))
        pages = self.server.callers(lambda path, agent: path == "/" and "AppleWebKit" in agent)
        offers = self.server.callers(lambda path, agent: path.startswith("/api/bureau/mise-a-jour/"))
        downloads = self.archives.callers(lambda path, agent: path == ARCHIVE_PATH)
        for what, callers in (("server check", checks), ("page", pages), ("update check", offers),
                              ("archive", downloads)):
            self.assertTrue(callers, f"no {what} request")
            self.assertEqual(set(callers), {OUTGOING}, f"every {what} request came through the proxy")
        tunnels = [target for method, target in self.proxy.requests() if method == "CONNECT"]
        self.assertIn(f"127.0.0.1:{self.server.port}", tunnels)
        self.assertIn(f"127.0.0.1:{self.archives.port}", tunnels)

    def test_the_desktop_settings_carry_every_request(self):
        # An environment that says otherwise is not what a GNOME desktop follows.
        down = f"http://127.0.0.1:{support.free_port()}"
        self.update_through_the_proxy(**self.desktop_proxy(self.proxy.url, https_proxy=down, http_proxy=down))

    def test_the_environment_alone_carries_every_request(self):
        self.update_through_the_proxy(https_proxy=self.proxy.url, http_proxy=self.proxy.url, no_proxy="")

    def test_a_proxy_that_is_down_is_named_in_the_check_message(self):
        self.proxy.stop()
        self.serve(b"")
        env = self.desktop_proxy(self.proxy.url)
        client = self.start(mises_a_jour.trusting(self.authority, [support.CLIENT]), **env)
        expected = f"the proxy {self.proxy.url} could not be reached"
        try:
            support.wait_for(lambda: any(t.startswith("Le serveur n'a pas pu être joint (") and expected in t
                                         for t in support.accessible_texts()), timeout=40,
                             what="the message naming the proxy")
        except AssertionError:
            raise AssertionError(f"texts: {support.accessible_texts()}; client: {client.stderr()}") from None
        self.assertEqual(self.server.calls, [], "nothing reached the server round the proxy")


if __name__ == "__main__":
    support.main()
