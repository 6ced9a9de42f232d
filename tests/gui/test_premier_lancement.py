"""The first launch end to end, and the later launches, with the real client and the
demonstration server: what the user types, sees and what the client writes."""

import os

import support


def entry_text():
    import pyatspi

    node = support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_ENTRY)
    return node.queryText().getText(0, -1) if node else None


def button(label):
    import pyatspi

    return support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == label)


def enabled(node):
    import pyatspi

    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


def press(label):
    node = support.wait_for(lambda: button(label), what=f"the button {label!r}")
    node.queryAction().doAction(0)


class PremierLancement(support.GuiTestCase):
    def type_address(self, window, text):
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        support.focus_window(window)
        support.type_text(text, window)
        support.wait_for(lambda: entry_text() == text, what="the typed address in the field")
        support.key("Return", window=window)

    def test_a_typed_address_is_checked_saved_and_opened(self):
        server = self.start_demo_server()
        client = self.start_client()
        window = self.wait_for_window(client)
        support.wait_for_text(f"Version {support.version()}")

        typed = f"  HTTP://127.0.0.1:{server.port}/Accueil/page?x=1#haut  "
        self.type_address(window, typed)

        support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        checks = [r for r in server.requests() if r[1] == "/api/bureau"]
        self.assertEqual(checks, [("GET", "/api/bureau", f"Solvane-Bureau/{support.version()}")])
        with open(self.user.config_file("serveur.json"), "rb") as f:
            self.assertEqual(f.read(), b'{\n  "serveur": "' + server.url.encode() + b'"\n}')
        self.assertEqual(support.windows_of(client.pid, "Solvane"), [window], "same window, title kept")

    def test_a_refused_address_shows_why_and_keeps_the_text(self):
        client = self.start_client()
        window = self.wait_for_window(client)
        self.type_address(window, "http://exemple.org/")
        support.wait_for_text("L'adresse doit commencer par https://.")
        support.wait_for(lambda: enabled(button("Se connecter")), what="an enabled Se connecter button")
        self.assertEqual(entry_text(), "http://exemple.org/")
        self.assertFalse(os.path.exists(self.user.config_file("serveur.json")))

    def test_a_saved_server_that_does_not_answer_can_be_retried(self):
        port = support.free_port()
        support.write_personal_choice(self.user, f"http://127.0.0.1:{port}/")
        client = self.start_client()
        self.wait_for_window(client)
        support.wait_for_text("Serveur injoignable")
        support.wait_for_text("Connexion au serveur impossible.")
        self.assertTrue(any(f"127.0.0.1:{port}" in t for t in support.accessible_texts()))

        server = self.start_demo_server(port)
        press("Réessayer")
        support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        self.assertIn(("GET", "/api/bureau", f"Solvane-Bureau/{support.version()}"), server.requests())


if __name__ == "__main__":
    support.main()
