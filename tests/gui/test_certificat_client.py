"""Signing in with the user's certificate (the workstation file's `certificatClient`), against
HTTPS servers on 127.0.0.1 that require a client certificate from the test's authority: the
check (libcurl) and the pages (WebKit) present it to the server's origin and the sign-in
origins only, and say in French why it did not open the way.

The client is the build's solvane_poste, which takes its workstation file from the command
line, run in a private mount namespace where the test's authority is part of the system's
certificate bundle."""

import http.server
import json
import os
import ssl
import subprocess
import threading

import mises_a_jour
import navigateur
import servers
import support
from mises_a_jour import openssl

POSTE = os.path.join(support.BUILD_DIR, "tests", "solvane_poste")
SUBJECT = "Marie Curie"
SIGNED_IN = f"Certificat reçu : {SUBJECT}"
EXPIRED = "Votre certificat personnel a expiré. Demandez-en un nouveau à votre service informatique."
NO_PIN = "Le code de votre carte à puce n'a pas été saisi."
REFUSED = "Le serveur a refusé votre certificat personnel. Demandez à votre service informatique de vérifier vos accès."
UNREACHABLE_HEADING = "Page inaccessible"


def issue_client_certificate(authority, folder, stem, days=2):
    """A certificate for SUBJECT's signing in, issued by `authority` (key and certificate
    files); `days` below zero makes one that has expired."""
    key, certificate = os.path.join(folder, stem + ".key"), os.path.join(folder, stem + ".pem")
    extensions = os.path.join(folder, stem + ".ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n")
    request = os.path.join(folder, stem + ".csr")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
            "-out", request, "-subj", f"/CN={SUBJECT}")
    openssl("x509", "-req", "-in", request, "-CA", authority.certificate, "-CAkey", authority.key,
            "-CAcreateserial", "-days", str(days), "-extfile", extensions, "-out", certificate)
    return key, certificate


PIN = "73194652"
PIN_TITLE = "Code de la carte à puce"


def make_token(folder, pair):
    """A SoftHSM token of the test's own in `folder` holding `pair`, its key behind PIN;
    answers its PKCS#11 URI and the environment that points SoftHSM at it."""
    tokens = os.path.join(folder, "jetons")
    os.makedirs(tokens)
    conf = os.path.join(folder, "softhsm2.conf")
    with open(conf, "w") as f:
        f.write(f"directories.tokendir = {tokens}\nobjectstore.backend = file\nlog.level = ERROR\n")
    env = dict(os.environ, SOFTHSM2_CONF=conf)
    key = os.path.join(folder, "cle.p8")
    openssl("pkcs8", "-topk8", "-nocrypt", "-in", pair[0], "-out", key)
    for command in (["softhsm2-util", "--init-token", "--free", "--label", "carte", "--pin", PIN, "--so-pin", "97531"],
                    ["softhsm2-util", "--import", key, "--token", "carte", "--label", "marie", "--id", "01",
                     "--pin", PIN],
                    # Through p11-kit, as the client finds the token.
                    ["p11tool", "--login", "--write", "--no-mark-private", "--load-certificate", pair[1],
                     "--label", "marie", "--id", "01", "pkcs11:token=carte"]):
        subprocess.run(command, check=True, capture_output=True, env=dict(env, GNUTLS_PIN=PIN))
    return "pkcs11:token=carte;object=marie", {"SOFTHSM2_CONF": conf}


def type_pin(pin):
    """Types `pin` into the client's PIN dialog, found through the accessibility tree, and
    confirms it; None closes the dialog with Escape instead."""
    import pyatspi

    entry = support.wait_for(lambda: support.find_accessible(
        lambda n: n.getRole() == pyatspi.ROLE_PASSWORD_TEXT and n.name == PIN_TITLE
        and n.getState().contains(pyatspi.STATE_SHOWING)), 30, "the PIN dialog")
    entry.queryComponent().grabFocus()
    if pin is None:
        support.key("Escape")
    else:
        support.type_text(pin)
        support.key("Return")
    support.wait_for(lambda: not entry.getState().contains(pyatspi.STATE_SHOWING), what="the PIN dialog closed")


class CertificateServer:
    """An HTTPS Solvane server on 127.0.0.1 that requires a client certificate issued by
    `client_authority`; its page shows the certificate's subject it received. Records every
    handshake: the subject presented, or None when the client presented none."""

    def __init__(self, authority, client_authority, extra_html=""):
        self.handshakes = []
        self.lock = threading.Lock()
        record = self.record
        page = ("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Serveur</title></head>"
                "<body><h1>{heading}</h1>" + extra_html + "</body></html>")

        class Handler(servers.PageHandler):
            def setup(self):
                super().setup()
                # The handshake here, in the request's own thread, so that a client that
                # presents nothing is recorded rather than dropped by the accepting loop.
                try:
                    self.connection.do_handshake()
                except (ssl.SSLError, OSError):
                    record(None)
                    raise
                record(self.subject())

            def subject(self):
                presented = self.connection.getpeercert() or {}
                names = [value for part in presented.get("subject", ()) for key, value in part if key == "commonName"]
                return names[0] if names else ""

            def do_GET(self):
                if self.path == "/api/bureau":
                    self.answer(servers.CHECK_ANSWER, "application/json")
                elif self.path == "/":
                    self.answer(page.format(heading=f"Certificat reçu : {self.subject()}").encode(),
                                "text/html; charset=utf-8")
                else:
                    self.answer(b"", "image/png")

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(authority.server_certificate, authority.server_key)
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(client_authority.certificate)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True, do_handshake_on_connect=False)
        # A refused handshake is recorded above; its traceback is of no interest.
        self.server.handle_error = lambda *args: None
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = servers.root_address(self.server).replace("http:", "https:")
        self.origin = self.url.rstrip("/")

    def record(self, subject):
        with self.lock:
            self.handshakes.append(subject)

    def recorded(self):
        with self.lock:
            return list(self.handshakes)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class CertificatClient(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        root = self.user.root
        self.authority = mises_a_jour.Authority(root)
        self.valid = issue_client_certificate(self.authority, root, "marie")

    def certificate_server(self, client_authority=None, extra_html=""):
        server = CertificateServer(self.authority, client_authority or self.authority, extra_html)
        self.addCleanup(server.stop)
        return server

    def in_home(self, pair, name, mode=0o600):
        """The certificate and its key in one PEM file of the user's folder; its "~/" path."""
        path = os.path.join(self.user.home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            for part in reversed(pair):
                with open(part) as f:
                    out.write(f.read())
        os.chmod(path, mode)
        return "~/" + name

    def start_with(self, server, certificate, sign_in=(), **env):
        path = os.path.join(self.user.root, "configuration.json")
        with open(path, "w") as f:
            json.dump({"serveur": server.url, "certificatClient": certificate, "originesConnexion": list(sign_in)}, f)
        return self.start(mises_a_jour.trusting(self.authority, [POSTE, path]), **env)

    def assert_failure_page(self, reason):
        try:
            navigateur.heading(UNREACHABLE_HEADING, timeout=30)
            support.wait_for_text(reason)
        except AssertionError as error:
            raise AssertionError(f"{error}; the windows read {support.accessible_texts()}") from None

    def test_a_file_in_the_home_folder_signs_in_the_check_and_the_page_and_goes_nowhere_else(self):
        # Not listed: the page shows an image of it, and it asks for a certificate too.
        other = self.certificate_server()
        server = self.certificate_server(extra_html=f'<img id="autre" alt="autre" src="{other.url}image.png">')
        client = self.start_with(server, self.in_home(self.valid, ".certificats/marie.pem"))
        try:
            navigateur.heading(SIGNED_IN, timeout=30)
        except AssertionError:
            raise AssertionError(f"not signed in; the windows read {support.accessible_texts()}, the server "
                                 f"saw {server.recorded()}; the client said: {client.stderr()}") from None
        # The check and the page each presented it (the engine's first connection presents
        # nothing: it learns there that the server asks for a certificate).
        self.assertGreaterEqual(server.recorded().count(SUBJECT), 2, server.recorded())
        support.wait_for(lambda: other.recorded(), what="the image asked of the other server")
        self.assertEqual(set(other.recorded()), {None}, "the other server was given a certificate")

    def test_a_sign_in_origin_that_refuses_it_shows_the_french_failure_page(self):
        # Listed as a sign-in origin, it requires a certificate of another authority: the
        # window presents the user's, which it turns down.
        stranger = mises_a_jour.Authority(self.make_folder("etrangere"))
        provider = self.certificate_server(client_authority=stranger)
        server = self.certificate_server(extra_html=f'<p><a id="connexion" href="{provider.url}">Se connecter</a></p>')
        client = self.start_with(server, self.in_home(self.valid, "marie.pem"), sign_in=[provider.origin])
        try:
            navigateur.heading(SIGNED_IN, timeout=30)
        except AssertionError:
            raise AssertionError(f"not signed in; the windows read {support.accessible_texts()}, the server "
                                 f"saw {server.recorded()}; the client said: {client.stderr()}") from None
        navigateur.activate(navigateur.element("connexion"))
        self.assert_failure_page(REFUSED)
        support.wait_for(lambda: provider.recorded(), what="the sign-in origin's handshake")

    def test_an_expired_certificate_is_not_presented_and_the_start_page_says_so(self):
        server = self.certificate_server()
        expired = issue_client_certificate(self.authority, self.user.root, "expire", days=-1)
        self.start_with(server, self.in_home(expired, "expire.pem"))
        support.wait_for_text(EXPIRED, timeout=30)
        self.assertNotIn(SUBJECT, server.recorded(), "the expired certificate was presented")

    def test_a_smart_card_asks_its_pin_for_the_check_and_for_the_page_again_when_wrong(self):
        server = self.certificate_server()
        uri, env = make_token(self.make_folder("jeton"), self.valid)
        client = self.start_with(server, uri, **env)
        try:
            # The check (libcurl) and the page (WebKit's network process) each open the token;
            # the page asks again after a wrong PIN.
            type_pin(PIN)
            type_pin(PIN[::-1])
            type_pin(PIN)
            navigateur.heading(SIGNED_IN, timeout=30)
        except AssertionError:
            raise AssertionError(f"not signed in; the windows read {support.accessible_texts()}, the server "
                                 f"saw {server.recorded()}; the client said: {client.stderr()}") from None
        self.assertGreaterEqual(server.recorded().count(SUBJECT), 2, server.recorded())
        self.assertNotIn(PIN, client.stderr())

    def test_a_pin_not_given_for_the_page_is_not_told_as_the_server_refusing_the_certificate(self):
        server = self.certificate_server()
        uri, env = make_token(self.make_folder("jeton"), self.valid)
        self.start_with(server, uri, **env)
        type_pin(PIN)
        # The page's turn: the user closes the dialog, so the token's key signs nothing.
        type_pin(None)
        self.assert_failure_page(NO_PIN)
        self.assertNotIn(REFUSED, support.accessible_texts())

    def make_folder(self, name):
        path = os.path.join(self.user.root, name)
        os.makedirs(path)
        return path


if __name__ == "__main__":
    support.main()
