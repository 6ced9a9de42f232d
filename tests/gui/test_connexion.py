"""Signing in through the organisation's identity provider, on another origin: with the
workstation file's `originesConnexion` naming it, the server's redirect to the provider's
form, the form posted back and the session cookie all stay in `principale`, and the user is
still signed in after a restart; the provider's page gets no command, and its link to a
third origin goes to the browser. Without the setting, the provider's page goes to the
browser. An entry that is not an origin is ignored and reported.

The server is on http://127.0.0.1, the provider on http://localhost (both admitted over
http as local hosts), each on a port of its own; the client is the build's solvane_poste,
which takes its workstation file from the command line."""

import json
import os
import urllib.parse

import navigateur
import servers
import support

POSTE = os.path.join(support.BUILD_DIR, "tests", "solvane_poste")
SIGNED_IN = "Connecté sur le serveur"
FORM_TITLE = "Fournisseur d'identité"


class Peers:
    """The Solvane server and the identity provider, each recording its requests."""

    def __init__(self):
        self.server_requests = []
        self.provider_requests = []
        self.third = f"http://127.0.0.1:{servers.free_port()}/aide"
        peers = self

        class Server(servers.PageHandler):
            def do_GET(self):
                peers.server_requests.append(("GET", self.path))
                if self.path == "/api/bureau":
                    return self.answer(servers.CHECK_ANSWER, "application/json")
                if "session=alice" in self.headers.get("Cookie", ""):
                    page = f"<!doctype html><meta charset=utf-8><title>{SIGNED_IN}</title><h1>{SIGNED_IN} : alice</h1>"
                    return self.answer(page.encode(), "text/html; charset=utf-8")
                back = urllib.parse.quote(peers.server_url + "retour", safe="")
                self.send_response(302)
                self.send_header("Location", f"{peers.provider_url}connexion?retour={back}")
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
                peers.server_requests.append(("POST", self.path))
                if self.path == "/retour" and urllib.parse.parse_qs(body).get("jeton") == ["signé-par-le-fournisseur"]:
                    self.send_response(303)
                    self.send_header("Set-Cookie", "session=alice; Max-Age=86400; Path=/; HttpOnly; SameSite=Lax")
                    self.send_header("Location", "/")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    self.send_error(403)

        class Provider(servers.PageHandler):
            def do_GET(self):
                peers.provider_requests.append(self.path)
                retour = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("retour", [""])[0]
                page = f"""<!doctype html><html lang="fr"><meta charset="utf-8"><title>{FORM_TITLE}</title>
<h1>{FORM_TITLE}</h1>
<form method="post" action="{retour}"><input type="hidden" name="jeton" value="signé-par-le-fournisseur">
<button id="envoyer">Se connecter</button></form>
<a id="aide" href="{peers.third}">Mot de passe oublié</a>
<p id="pont">en attente</p>
<script>
  const pont = document.getElementById("pont");
  if (!window.__BRIDGE__) pont.textContent = "pas de pont";
  else window.__BRIDGE__.invoke("imprimer").then(() => pont.textContent = "imprimer accepté",
                                                (e) => pont.textContent = "imprimer refusé : " + e);
</script>"""
                self.answer(page.encode(), "text/html; charset=utf-8")

        self.server = servers.serve_http(Server)
        self.provider = servers.serve_http(Provider)
        self.server_url = servers.root_address(self.server)
        self.provider_url = f"http://localhost:{self.provider.server_address[1]}/"

    def stop(self):
        for s in (self.server, self.provider):
            s.shutdown()
            s.server_close()


class Connexion(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.peers = Peers()
        self.addCleanup(self.peers.stop)

    def start_with(self, settings):
        path = os.path.join(self.user.root, "configuration.json")
        with open(path, "w") as f:
            json.dump({"serveur": self.peers.server_url, **settings}, f)
        return self.start([POSTE, path])

    def test_the_sign_in_stays_inside_and_the_session_outlives_a_restart(self):
        origin = self.peers.provider_url.rstrip("/")
        client = self.start_with({"originesConnexion": [origin, "connexion.example.org", 7]})
        form = navigateur.heading(FORM_TITLE, timeout=30)
        self.assertTrue(form)
        support.wait_for_text("imprimer refusé : ")
        self.assertEqual(self.user.opened_urls(), [], "nothing left the client")

        # A link to a third origin on the provider's page goes to the browser.
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]
        navigateur.click(principale, navigateur.element("aide"))
        support.wait_for(lambda: self.user.opened_urls() == [self.peers.third], what="the third origin in the browser")
        self.assertTrue(navigateur.heading(FORM_TITLE), "the window stays on the provider's form")

        navigateur.activate(navigateur.element("envoyer"))
        navigateur.heading(f"{SIGNED_IN} : alice", timeout=30)
        self.assertIn(("POST", "/retour"), self.peers.server_requests)
        self.assertEqual(navigateur.windows_by_label(client.pid).keys(), {"principale"})
        self.assertEqual(self.user.opened_urls(), [self.peers.third])
        stderr = client.stderr()
        for ignored in ('"connexion.example.org"', " 7 "):
            self.assertEqual(stderr.count("originesConnexion : " + ignored.strip()), 1, stderr)
        self.assertNotIn(origin, stderr, "a valid entry is not reported")

        # After a restart the session cookie is still there: no new visit to the provider.
        support.focus_window(principale)
        support.key("ctrl+q", window=principale, closes=True)
        self.assertEqual(client.wait(timeout=20), 0)
        self.stop(client)
        visits = len(self.peers.provider_requests)
        self.start_with({"originesConnexion": [origin]})
        navigateur.heading(f"{SIGNED_IN} : alice", timeout=30)
        self.assertEqual(len(self.peers.provider_requests), visits)

    def test_without_the_setting_the_provider_opens_in_the_browser(self):
        self.start_with({})
        support.wait_for(lambda: any(u.startswith(self.peers.provider_url + "connexion?retour=")
                                     for u in self.user.opened_urls()), timeout=30,
                         what="the provider's form sent to the browser")
        self.assertEqual(self.peers.provider_requests, [], "the client itself never asked the provider")


if __name__ == "__main__":
    support.main()
