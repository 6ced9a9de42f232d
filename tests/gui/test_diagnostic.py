"""The support report: `solvane --diagnostic` as an administrator's script runs it, and the
"Informations de diagnostic…" window of a running client.

The command runs the real client with no display in its environment, in a private mount
namespace where the test's folder stands for /etc/xdg (so the test writes the workstation
file at the client's real fixed path) and, when the server is to be trusted, where the
test's authority is part of the system's certificate bundle. The servers are real HTTPS
servers on 127.0.0.1, and the proxy a real tinyproxy that asks for a password.
"""

import json
import os
import subprocess
import tempfile

import mises_a_jour
import navigateur
import servers
import support
from menus import choose
from mises_a_jour import SYSTEM_BUNDLE
from proxies import Tinyproxy
from servers import CHECK_ANSWER

PROXY_USER = "agent-dupont"
PROXY_PASSWORD = "mot-de-passe-du-proxy"
REPORT_TITLE = "Informations de diagnostic"


class SolvaneServer(servers.PageHandler):
    """A Solvane server: its check answer at api/bureau, and a page elsewhere."""

    def do_GET(self):
        if self.path == "/api/bureau":
            self.answer(CHECK_ANSWER, "application/json")
        else:
            self.answer(b"<!doctype html><title>Accueil du site</title><h1>Accueil du site</h1>",
                        "text/html; charset=utf-8")


def lines(report, name):
    """The values of the report's facts called `name`, in order."""
    prefix = name + " : "
    return [line[len(prefix):] for line in report.splitlines() if line.startswith(prefix)]


def fact(report, name):
    values = lines(report, name)
    if len(values) != 1:
        raise AssertionError(f"{name!r} appears {len(values)} times in:\n{report}")
    return values[0]


class LigneDeCommande(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="diag", dir=self.user.root)
        self.authority = mises_a_jour.Authority(self.root)
        self.server = servers.serve_https(SolvaneServer, self.authority)
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}/"
        self.xdg = os.path.join(self.root, "xdg")
        self.workstation = os.path.join(self.xdg, support.identifier(), "configuration.json")
        os.makedirs(os.path.dirname(self.workstation))
        self.proxy = Tinyproxy(self.root, credentials=(PROXY_USER, PROXY_PASSWORD))
        self.addCleanup(self.proxy.stop)

    def write_workstation(self, content):
        os.makedirs(os.path.dirname(self.workstation), exist_ok=True)
        if content is None:
            if os.path.exists(self.workstation):
                os.remove(self.workstation)
            return
        with open(self.workstation, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))

    def write_personal(self, address):
        path = self.user.config_file("serveur.json")
        if address is None:
            if os.path.exists(path):
                os.remove(path)
            return
        support.write_personal_choice(self.user, address)

    def diagnostic(self, trusted=True, **extra_env):
        """Runs `solvane --diagnostic`; returns (exit status, standard output, standard error)."""
        mounts = "mount --bind \"$1\" /etc/xdg && "
        if trusted:
            mounts += "mount --bind \"$2\" " + SYSTEM_BUNDLE + " && "
        mounts += "shift 2 && exec \"$@\""
        unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
        env = self.user.env(**extra_env)
        # A fleet's script may run where no one is logged in: no display at all.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND"):
            env.pop(name, None)
        done = subprocess.run([*unshare, "sh", "-c", mounts, "sh", self.xdg, self.authority.bundle, support.CLIENT,
                               "--diagnostic"], env=env, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_the_report_and_exit_status_in_each_state(self):
        down = f"https://127.0.0.1:{servers.free_port()}/"
        imposed = {"serveur": self.url, "verrouillerServeur": True}
        wrong_entry = {"serveur": self.url, "originesConnexion": ["ftp://connexion.example", 42],
                       "serveurr": "https://faute.example"}
        through_proxy = dict(https_proxy=self.proxy.url, http_proxy=self.proxy.url, no_proxy="")
        # (case, workstation file, personal file, server trusted, environment, exit status,
        #  {fact: expected value, or a text it must contain when prefixed with "~"})
        cases = [
            ("server answering", None, self.url, True, {}, 0, {
                "Serveur": self.url, "Serveur, provenance": "choisie par l'utilisateur (fichier personnel)",
                "Vérification du serveur": "~réussie en ", "Certificat du serveur": "reconnu par ce poste",
                "Certificat, émetteur": "~Solvane update test CA", "Proxy pour le serveur": "direct://",
                "Fichier du poste, état": "absent", "Affichage": "aucun"}),
            ("server down", None, down, True, {}, 1, {
                "Vérification du serveur": "~échouée en ", "Vérification, résultat": "Connexion au serveur impossible.",
                "Vérification, classe de l'échec": "connexion", "Vérification, code": "libcurl 7",
                "Certificat du serveur": "~non lu ("}),
            ("certificate not trusted", None, self.url, False, {}, 1, {
                "Vérification, classe de l'échec": "certificat", "Vérification, code": "libcurl 60",
                "Certificat du serveur": "~non reconnu par ce poste (", "Certificat, sujet": "~127.0.0.1",
                "Certificat, émetteur": "~Solvane update test CA"}),
            ("through a proxy that needs a password", None, self.url, True, through_proxy, 0, {
                "Proxy pour le serveur": f"http://…@127.0.0.1:{self.proxy.port}",
                "Vérification du serveur": "~réussie en ", "Certificat du serveur": "reconnu par ce poste"}),
            ("no server known", None, None, True, {}, 2, {
                "Résumé": "~aucun serveur connu", "Serveur": "aucun",
                "Vérification du serveur": "non faite : aucun serveur connu", "Fichier personnel, état": "absent"}),
            ("imposed server", imposed, "https://autre.example/", True, {}, 0, {
                "Serveur": self.url, "Serveur, provenance": "imposée par le fichier du poste",
                "Clé verrouillerServeur": "true", "Fichier du poste, état": "lu",
                "Fichier personnel, état": "non lu : le poste impose le serveur"}),
            ("a workstation file with a wrong entry", wrong_entry, None, True, {}, 0, {
                "Clé originesConnexion": "aucune origine valable", "Clé inconnue, ignorée": '"serveurr"',
                "Serveur, provenance": "proposée par le fichier du poste"}),
            ("a workstation file with a value of the wrong type", {"serveur": self.url, "misesAJour": "oui"}, None,
             True, {}, 2, {"Fichier du poste, état": "~invalide, ignoré en entier (invalid type for `misesAJour`",
                           "Serveur": "aucun"}),
        ]
        for name, workstation, personal, trusted, env, status, facts in cases:
            with self.subTest(name):
                self.write_workstation(workstation)
                self.write_personal(personal)
                code, out, err = self.diagnostic(trusted, **env)
                self.assertEqual(code, status, f"{out}\n{err}")
                self.assertEqual(fact(out, "Version"), support.version())
                self.assertEqual(fact(out, "Fichier du poste"), "/etc/xdg/" + support.identifier() + "/configuration.json")
                for key, expected in facts.items():
                    if expected.startswith("~"):
                        self.assertIn(expected[1:], fact(out, key), out)
                    else:
                        self.assertEqual(fact(out, key), expected, out)
                # Neither the proxy's name nor its password, anywhere the command writes.
                for secret in (PROXY_USER, PROXY_PASSWORD):
                    self.assertNotIn(secret, out + err)
                if name == "through a proxy that needs a password":
                    self.assertIn(("CONNECT", f"127.0.0.1:{self.server.server_address[1]}"), self.proxy.requests())
                if name == "a workstation file with a wrong entry":
                    self.assertEqual(len(lines(out, "Entrée ignorée")), 2, out)
                    self.assertIn('"ftp://connexion.example"', lines(out, "Entrée ignorée")[0])

    def test_an_untrusted_server_is_sent_no_request(self):
        requests = []

        class Recording(SolvaneServer):
            def do_GET(self):
                requests.append(self.path)
                super().do_GET()

        untrusted = servers.serve_https(Recording, self.authority)
        self.addCleanup(untrusted.server_close)
        self.addCleanup(untrusted.shutdown)
        self.write_personal(f"https://127.0.0.1:{untrusted.server_address[1]}/")
        code, out, err = self.diagnostic(trusted=False)
        self.assertEqual(code, 1, f"{out}\n{err}")
        self.assertIn("Solvane update test CA", fact(out, "Certificat, émetteur"))
        self.assertEqual(requests, [])


class Fenetre(support.GuiTestCase):
    def test_the_window_shows_the_report_of_the_run_and_copies_it(self):
        import pyatspi

        root = tempfile.mkdtemp(prefix="diag", dir=self.user.root)
        authority = mises_a_jour.Authority(root)
        answered = []

        class FailingPage(SolvaneServer):
            def do_GET(self):
                if self.path == "/api/bureau":
                    super().do_GET()
                    return
                # Any page: the connection closes without an answer, and the client shows its
                # failure page.
                answered.append(self.path)
                self.close_connection = True
                self.connection.shutdown(2)

        server = servers.serve_https(FailingPage, authority)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        origin = f"https://127.0.0.1:{server.server_address[1]}"
        support.write_personal_choice(self.user, origin + "/")
        client = self.start(mises_a_jour.trusting(authority, [support.CLIENT]))
        try:
            navigateur.heading("Page inaccessible", timeout=30)
        except AssertionError:
            raise AssertionError(f"no failure page; the client said: {client.stderr()}") from None
        # The automatic update check, which starts once the server is reached, fails the same way.
        support.wait_for(lambda: any(p.startswith("/api/bureau/mise-a-jour/") for p in answered), timeout=30,
                         what="the update check")

        def shown_report():
            # Chosen again until the report tells the update check's end: each choice shows
            # the report of that moment in the same window.
            choose("Informations de diagnostic…")
            view = support.wait_for(lambda: support.find_accessible(
                lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == REPORT_TITLE), timeout=30, what="the report")
            text = view.queryText().getText(0, -1)
            if "[Cette session]" not in text or fact(text, "Dernière recherche de mises à jour") == "aucune":
                return None
            return text

        report = support.wait_for(shown_report, timeout=60, what="a report with the update check")
        self.assertEqual(fact(report, "Serveur"), origin + "/")
        self.assertIn("réussie en ", fact(report, "Vérification du serveur"))
        self.assertIn(", automatique : le serveur n'a pas pu être interrogé",
                      fact(report, "Dernière recherche de mises à jour"))
        incidents = lines(report, "Page d'incident")
        self.assertEqual(fact(report, "Pages d'incident"), str(len(incidents)))
        self.assertTrue(incidents, report)
        self.assertIn(", fenêtre principale, chargement : ", incidents[0])
        self.assertTrue(incidents[0].endswith(", " + origin), incidents[0])
        # Origins only: no path the client asked for appears.
        for path in answered:
            if path != "/":
                self.assertNotIn(path, report)

        copy = support.wait_for(lambda: support.find_accessible(
            lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Copier"), what="the copy button")
        navigateur.activate(copy)
        support.wait_for(lambda: clipboard_text() == report, what="the report on the clipboard")


def clipboard_text():
    """The CLIPBOARD selection's text, asked of its owner as a pasting program does."""
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk

    return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()


if __name__ == "__main__":
    support.main()
