"""Pages that could not be shown, with the real client and a Solvane server of the test's
own: the server stopped, and a web process killed. Each window then shows the client's own
French page with the one action that mends it, and nothing of the engine's English pages.

The server answers HTTPS for the name solvane.test on 127.0.0.1. The client runs in a private
mount namespace where the test's authority is part of the system's certificate bundle, where
/etc/hosts is a file of the test's and where host names are looked up in that file only, so
that no lookup ever leaves the machine.
"""

import http.server
import os
import signal
import socket
import ssl
import threading

import mises_a_jour
import navigateur
import processes
import servers
import support
from mises_a_jour import SYSTEM_BUNDLE, openssl

NAME = "solvane.test"
CERTIFICATE = ("Le certificat du serveur n'est pas reconnu par ce poste. Demandez à votre service informatique "
               "d'installer l'autorité de certification de votre organisation.")

# Words of the engine's own error pages and of its network library's error texts; none may
# reach the user (the technical code of the detail line, such as "g-io-error-quark 39", is
# no sentence and may).
ENGLISH = ("Could not", "connect to", "Connection refused", "Error resolving", "not known", "Unacceptable",
           "certificate", "crashed", "Web process", "web process", "Failed", "Reload", "Try again", "Cancelled")


def make_certificate(folder, stem, authority):
    """A key and certificate for NAME, signed by `authority` (key, certificate)."""
    key, certificate = os.path.join(folder, stem + ".key"), os.path.join(folder, stem + ".pem")
    extensions = os.path.join(folder, stem + ".ext")
    with open(extensions, "w") as f:
        f.write(f"subjectAltName=DNS:{NAME}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    request = os.path.join(folder, stem + ".csr")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
            "-out", request, "-subj", f"/CN={NAME}")
    openssl("x509", "-req", "-in", request, "-CA", authority[1], "-CAkey", authority[0], "-CAcreateserial",
            "-days", "2", "-extfile", extensions, "-out", certificate)
    return key, certificate


def web_processes(root):
    """The pids of the web engine's page processes among the descendants of `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, pending = set(), [root]
    while pending:
        for pid in children.get(pending.pop(), []):
            pending.append(pid)
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.add(pid)
            except OSError:
                pass
    return found


class Site:
    """A Solvane server for NAME on 127.0.0.1, stopped and started again on the same port,
    with a certificate of its choice. Every request is logged; each answer closes its
    connection (HTTP/1.0), so every click reaches the name lookup and the server anew, and
    stopping closes the connections the engine opened ahead of time too: one kept from
    before a restart would be served by the old server, with its old certificate."""

    PAGES = {
        "/": "<title>Accueil du site</title><h1>Accueil du site</h1>"
             "<p><a id='lien-planning' href='/planning'>Planning</a></p>"
             "<p><button id='bouton-fenetre' onclick=\"window.open('/fenetre')\">Fenêtre</button></p>",
        "/planning": "<title>Planning</title><h1>Planning de la semaine</h1>",
        "/fenetre": "<title>Fenêtre</title><h1>Fenêtre secondaire</h1>"
                    "<p><a id='lien-fiche' href='/fiche'>Fiche</a></p>",
        "/fiche": "<title>Fiche</title><h1>Fiche du client</h1>",
    }

    def __init__(self):
        self.requests = []
        self.connections = []
        self.port = support.free_port()
        self.server = None

    @property
    def url(self):
        return f"https://{NAME}:{self.port}/"

    def start(self, key, certificate):
        """Serves with `certificate`; with none, plain HTTP on the same port (a peer that
        speaks no TLS)."""
        outer = self

        class Handler(servers.PageHandler):
            def setup(self):
                outer.connections.append(self.request)
                super().setup()

            def do_GET(self):
                outer.requests.append(self.path)
                if self.path == "/api/bureau":
                    self.answer(servers.CHECK_ANSWER, "application/json")
                else:
                    page = outer.PAGES.get(self.path, "<title>Absente</title><h1>Absente</h1>")
                    self.answer(f"<!doctype html><html lang='fr'><meta charset='utf-8'>{page}</html>".encode(),
                                "text/html; charset=utf-8")

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certificate, key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None
        for connection in self.connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.connections.clear()


class Incidents(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        root = self.user.root
        self.authority = mises_a_jour.Authority(root)
        self.trusted = make_certificate(root, "site", (self.authority.key, self.authority.certificate))
        self.hosts = os.path.join(root, "hosts")
        self.write_hosts(present=True)
        self.nsswitch = os.path.join(root, "nsswitch.conf")
        with open(self.nsswitch, "w") as f:
            f.write("hosts: files\n")
        self.site = Site()
        self.addCleanup(self.site.stop)
        self.site.start(*self.trusted)
        support.write_personal_choice(self.user, self.site.url)

    def write_hosts(self, present):
        # Written in place: the client's namespace sees this very file over /etc/hosts.
        with open(self.hosts, "w") as f:
            f.write("127.0.0.1 localhost\n" + (f"127.0.0.1 {NAME}\n" if present else ""))

    def start_client(self):
        mounts = ("mount --bind \"$1\" " + SYSTEM_BUNDLE + " && mount --bind \"$2\" /etc/hosts && "
                  "mount --bind \"$3\" /etc/nsswitch.conf && shift 3 && exec \"$@\"")
        unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
        self.client = self.start([*unshare, "sh", "-c", mounts, "sh", self.authority.bundle, self.hosts,
                                  self.nsswitch, processes.CLIENT])
        try:
            navigateur.heading("Accueil du site", timeout=30)
        except AssertionError:
            raise AssertionError(f"no home page; the client said: {self.client.stderr()}") from None
        return navigateur.wait_for_labels(self.client.pid, ["principale"])["principale"]

    def assert_no_english(self):
        texts = support.accessible_texts()
        self.assertEqual([t for t in texts if any(word in t for word in ENGLISH)], [])

    def buttons(self, document):
        import pyatspi

        found = []
        for node in support.walk(support.application("solvane")):
            try:
                if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and navigateur._in_document(node, document) \
                        and node.getState().contains(pyatspi.STATE_SHOWING):
                    found.append(node.name)
            except Exception:
                pass
        return sorted(found)

    def assert_failure_page(self, reason, address, buttons):
        """The French page of a failed load, in the window that failed."""
        try:
            navigateur.heading("Page inaccessible")
            support.wait_for_text(reason)
            support.wait_for_text(address)
        except AssertionError as error:
            raise AssertionError(f"{error}; the windows read {support.accessible_texts()}") from None
        self.assertEqual(self.buttons("Solvane"), sorted(buttons))
        self.assert_no_english()

    def fail_then_mend(self, link, path, heading, reason, buttons, fail, mend):
        """With the server broken by `fail`, a click on `link` shows the French page with
        `reason` and `buttons`; once `mend` has set it right, "Réessayer" shows `heading`."""
        fail()
        navigateur.activate(navigateur.element(link))
        self.assert_failure_page(reason, self.site.url + path, buttons)
        mend()
        navigateur.activate(navigateur.element("reprendre"))
        navigateur.heading(heading)

    def open_secondary_window(self):
        support.key("ctrl+shift+h")
        navigateur.activate(navigateur.element("bouton-fenetre"))
        navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        navigateur.heading("Fenêtre secondaire")

    def serve(self, certificate):
        """The server again, on the same port, with `certificate` ((None, None): no TLS)."""
        self.site.stop()
        self.site.start(*certificate)

    def test_a_stopped_server_then_back_in_the_main_window_and_a_secondary_one(self):
        self.start_client()

        def mend_and_check_the_saved_server():
            # The page is the client's own: the saved server is still the server.
            with open(self.user.config_file("serveur.json")) as f:
                self.assertIn(self.site.url, f.read())
            self.site.start(*self.trusted)

        self.fail_then_mend("lien-planning", "planning", "Planning de la semaine", "Connexion au serveur impossible.",
                            ["Réessayer", "Changer de serveur"], self.site.stop, mend_and_check_the_saved_server)
        # A secondary window fails and mends the same way, without the choice of server.
        self.open_secondary_window()
        self.fail_then_mend("lien-fiche", "fiche", "Fiche du client", "Connexion au serveur impossible.", ["Réessayer"],
                            self.site.stop, lambda: self.site.start(*self.trusted))

    def test_a_certificate_this_workstation_does_not_trust_then_a_peer_that_speaks_no_tls(self):
        """The server's certificate changes in the middle of the session to one of an authority
        the workstation does not know: the page names the certificate, in each window. A peer
        that answers without TLS is no certificate matter: the connection could not be made."""
        stranger_folder = os.path.join(self.user.root, "inconnue")
        os.mkdir(stranger_folder)
        stranger = mises_a_jour.Authority(stranger_folder)
        untrusted = make_certificate(stranger_folder, "site", (stranger.key, stranger.certificate))
        self.start_client()

        self.fail_then_mend("lien-planning", "planning", "Planning de la semaine", CERTIFICATE,
                            ["Réessayer", "Changer de serveur"], lambda: self.serve(untrusted),
                            lambda: self.serve(self.trusted))
        self.open_secondary_window()
        self.serve(untrusted)
        navigateur.activate(navigateur.element("lien-fiche"))
        self.assert_failure_page(CERTIFICATE, self.site.url + "fiche", ["Réessayer"])
        self.fail_then_mend("reprendre", "fiche", "Fiche du client", "Connexion au serveur impossible.", ["Réessayer"],
                            lambda: self.serve((None, None)), lambda: self.serve(self.trusted))

    def kill_web_process_of_main_window(self, others):
        """Kills the one web process of the client that is not among `others`."""
        mine = support.wait_for(lambda: (lambda p: p if len(p) == 1 else None)(web_processes(self.client.pid) - others),
                                what="one web process for the main window")
        os.kill(next(iter(mine)), signal.SIGKILL)

    def test_a_killed_web_process(self):
        self.start_client()
        before = web_processes(self.client.pid)
        navigateur.activate(navigateur.element("bouton-fenetre"))
        navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        navigateur.heading("Fenêtre secondaire")
        # The secondary window's process is the one that came with it.
        fenetre = web_processes(self.client.pid) - before
        self.assertEqual(len(fenetre), 1)

        # Twice the main window's page stops, says so, and comes back by itself.
        for _ in range(2):
            self.kill_web_process_of_main_window(fenetre)
            navigateur.heading("La page s'est arrêtée")
            support.wait_for_text("La page s'est arrêtée de façon inattendue.")
            self.assertEqual(self.buttons("Solvane"), ["Recharger"])
            self.assert_no_english()
            navigateur.heading("Accueil du site")
        # The third time within the minute it says so, and stays until the user reloads it.
        self.kill_web_process_of_main_window(fenetre)
        support.wait_for_text("La page s'est arrêtée trois fois en moins d'une minute")
        asked = len(self.site.requests)
        with self.assertRaises(AssertionError):
            support.wait_for(lambda: "/" in self.site.requests[asked:], timeout=6, what="a reload by itself")
        navigateur.activate(navigateur.element("reprendre"))
        navigateur.heading("Accueil du site")

        # The secondary window went on all along, in the same process.
        self.assertEqual(web_processes(self.client.pid) & fenetre, fenetre)
        navigateur.activate(navigateur.element("lien-fiche"))
        navigateur.heading("Fiche du client")

if __name__ == "__main__":
    support.main()
