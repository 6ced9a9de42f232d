"""Signing in with the session's Kerberos ticket (HTTP "Negotiate"), against a realm of the
test's own (an MIT KDC on 127.0.0.1, a ticket got with kinit) and servers that accept only
a Negotiate token for HTTP/localhost: with the workstation file's
`authentificationIntegree` naming the server, the check (libcurl) and the pages (WebKit's
network process) sign in with the ticket, never delegating it; a second server, not
listed, that also asks is never sent a token, though the user's own environment names it
for libsoup; without a ticket the start page gives the French reason.

The client is the build's solvane_poste, which takes its workstation file from the
command line."""

import json
import os

import kerberos
import navigateur
import support

POSTE = os.path.join(support.BUILD_DIR, "tests", "solvane_poste")
SIGNED_IN = f"Connecté : {kerberos.USER}@{kerberos.REALM}"
REFUSED = ("L'identification par votre session Windows (Kerberos) a échoué. Fermez puis rouvrez votre "
           "session, ou demandez à votre service informatique de vérifier votre compte.")


class Kerberos(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.kdc = kerberos.Kdc(self.user.root)
        self.addCleanup(self.kdc.stop)
        # Not listed: asks for the ticket as the listed one does.
        self.other = self.negotiate_server()
        # Listed: its page shows an image of the other, which the engine asks for too.
        self.server = self.negotiate_server(f'<img id="autre" alt="autre" src="{self.other.url}image.png">')

    def negotiate_server(self, extra_html="", check_redirect=None):
        server = kerberos.NegotiateServer(self.kdc.keytab, extra_html, check_redirect)
        self.addCleanup(server.stop)
        return server

    def start_with(self, server_url, ccache, listed):
        path = os.path.join(self.user.root, "configuration.json")
        with open(path, "w") as f:
            json.dump({"serveur": server_url, "authentificationIntegree": listed}, f)
        # The user's own environment trusts the other server too: it must not count.
        return self.start([POSTE, path], SOUP_GSSAPI_TRUSTED_URIS=self.other.url, **self.kdc.client_env(ccache))

    def assert_never_sent_a_ticket(self, server):
        for path, authorization, _ in server.recorded():
            self.assertIsNone(authorization, f"{server.url} was sent a ticket for {path}")

    def test_the_check_and_the_pages_sign_in_with_the_ticket_and_only_where_listed(self):
        client = self.start_with(self.server.url, self.kdc.kinit(), [self.server.origin, "intranet.example.org"])
        try:
            navigateur.heading(SIGNED_IN, timeout=30)
        except AssertionError:
            raise AssertionError(f"not signed in; the client said: {client.stderr()}") from None
        # The check's request and the page's both went through with a token, none delegated.
        signed = [(path, delegated) for path, authorization, delegated in self.server.recorded() if authorization]
        self.assertIn(("/api/bureau", False), signed)
        self.assertIn(("/", False), signed)
        support.wait_for(lambda: any(path == "/image.png" for path, _, _ in self.other.recorded()),
                         what="the image asked of the other server")
        self.assert_never_sent_a_ticket(self.other)
        stderr = client.stderr()
        self.assertEqual(stderr.count('authentificationIntegree : "intranet.example.org"'), 1, stderr)
        self.assertNotIn(self.server.origin, stderr, "a valid entry is not reported")

    def test_a_server_not_listed_gets_no_ticket_from_the_check(self):
        self.start_with(self.other.url, self.kdc.kinit(), [self.server.origin])
        support.wait_for_text("Ce serveur ne propose pas Solvane (réponse 401).", timeout=30)
        self.assertTrue(self.other.recorded(), "the check asked the server")
        self.assert_never_sent_a_ticket(self.other)

    def test_a_redirect_to_a_server_not_listed_takes_no_ticket_along(self):
        # The listed server takes the ticket, then sends the check on to the other one.
        redirecting = self.negotiate_server(check_redirect=f"{self.other.url}api/bureau")
        self.start_with(redirecting.url, self.kdc.kinit(), [redirecting.origin])
        support.wait_for_text(REFUSED, timeout=30)
        self.assertIn("/api/bureau", [path for path, authorization, _ in redirecting.recorded() if authorization])
        self.assertEqual([path for path, _, _ in self.other.recorded()], ["/api/bureau"], "asked once, no loop")
        self.assert_never_sent_a_ticket(self.other)

    def test_without_a_ticket_the_start_page_says_the_session_sign_in_failed(self):
        self.start_with(self.server.url, self.kdc.no_ticket(), [self.server.origin])
        support.wait_for_text(REFUSED, timeout=30)
        checks = [path for path, _, _ in self.server.recorded() if path == "/api/bureau"]
        self.assertEqual(len(checks), 1, "one request, no loop")


if __name__ == "__main__":
    support.main()
