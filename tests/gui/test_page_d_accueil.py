"""The start page's modes as the user sees them: an imposed address, leaving a server,
and screenshots of every mode in light and dark appearance (under build/screenshots)."""

import json
import os
import socket

import support

SCREENSHOTS = os.path.join(support.BUILD_DIR, "screenshots")
POSTE = os.path.join(support.BUILD_DIR, "tests", "solvane_poste")


def silent_server():
    """A port that accepts connections and never answers: the check waits its full limit."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    return s


class PageDAccueil(support.GuiTestCase):
    def workstation_file(self, settings):
        path = os.path.join(self.user.root, "configuration.json")
        with open(path, "w") as f:
            json.dump(settings, f)
        return path

    def test_an_imposed_address_cannot_be_changed_from_the_page(self):
        port = support.free_port()
        poste = self.workstation_file({"serveur": f"http://127.0.0.1:{port}", "verrouillerServeur": True})
        support.write_personal_choice(self.user, "http://localhost:1/")  # ignored: the address is imposed
        client = self.start([POSTE, poste])
        self.wait_for_window(client)
        support.wait_for_text("Serveur injoignable")
        self.assertTrue(any(f"127.0.0.1:{port}" in t for t in support.accessible_texts()))
        import pyatspi

        buttons = [
            n.name
            for n in support.walk(support.application("solvane"))
            if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.getState().contains(pyatspi.STATE_SHOWING)
        ]
        self.assertIn("Réessayer", buttons)
        self.assertNotIn("Changer d'adresse", buttons)

    def test_leaving_an_unreachable_server_asks_first_then_shows_the_form(self):
        support.write_personal_choice(self.user, f"http://127.0.0.1:{support.free_port()}/")
        client = self.start_client()
        self.wait_for_window(client)
        support.wait_for_text("Serveur injoignable")

        for answer in ("Annuler", "Changer d'adresse"):
            page_button = support.wait_for(lambda: self.page_button("Changer d'adresse"), what="the page's button")
            page_button.queryAction().doAction(0)
            support.wait_for_text("Vous allez quitter ce serveur pour en indiquer un autre.")
            support.click(support.dialog_button(answer))
            if answer == "Annuler":
                support.wait_for(lambda: not support.find_accessible(self.is_dialog), what="the dialog closed")
                self.assertTrue(any("Serveur injoignable" in t for t in support.accessible_texts()))
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        self.assertTrue(os.path.exists(self.user.config_file("serveur.json")), "the saved file stays")

    @staticmethod
    def is_dialog(node):
        import pyatspi

        return node.getRole() == pyatspi.ROLE_ALERT and node.getState().contains(pyatspi.STATE_SHOWING)

    @staticmethod
    def page_button(label):
        import pyatspi

        return support.find_accessible(
            lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == label
            and n.getState().contains(pyatspi.STATE_SHOWING))

    def test_screenshots_of_the_three_modes(self):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for appearance, theme in (("clair", "Adwaita"), ("sombre", "Adwaita:dark")):
            with self.subTest(appearance=appearance):
                self.shoot_modes(appearance, theme)

    def shoot_modes(self, appearance, theme):
        # premier
        client = self.start_client(GTK_THEME=theme)
        window = self.wait_for_window(client)
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        support.screenshot_when_drawn(os.path.join(SCREENSHOTS, f"premier-{appearance}.png"), window)
        self.stop(client)

        # connexion, then injoignable when the silent server's limit has passed
        silent = silent_server()
        self.addCleanup(silent.close)
        support.write_personal_choice(self.user, f"http://127.0.0.1:{silent.getsockname()[1]}/")
        client = self.start_client(GTK_THEME=theme)
        window = self.wait_for_window(client)
        support.wait_for_text("Connexion à")
        connexion = os.path.join(SCREENSHOTS, f"connexion-{appearance}.png")
        support.screenshot_when_drawn(connexion, window)
        support.wait_for_text("Le serveur ne répond pas (délai dépassé).", timeout=30)
        support.screenshot_when_drawn(os.path.join(SCREENSHOTS, f"injoignable-{appearance}.png"), window, unlike=connexion)
        self.stop(client)
        os.remove(self.user.config_file("serveur.json"))


if __name__ == "__main__":
    support.main()
