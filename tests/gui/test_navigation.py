"""What stays in the client's windows and what leaves them, with the real client and the
demonstration server: secondary windows, links and windows to other sites, mail and
telephone links, schemes that lead nowhere, generated content, frames, and the zoom keys."""

import subprocess

import navigateur
import servers
import support

ACCUEIL = "Accueil – Solvane"
EXAMPLE = "https://example.org/"


def title(page):
    return f"{page} – Solvane (démonstration)"


class LinkPage(servers.OnePageHandler):
    """A Solvane server of the test's own whose page links to schemes that lead nowhere
    (the demonstration server has none), then to a mail address that marks the end."""

    PAGE = """<!doctype html><html lang="fr"><meta charset="utf-8"><title>Liens</title>
<ul>
<li><a id="lien-fichier" href="file:///etc/hostname">Fichier local</a></li>
<li><a id="lien-ftp" href="ftp://127.0.0.1/pub/">Serveur FTP</a></li>
<li><a id="lien-schema" href="solvane-essai:ouvrir?x=1">Schéma inventé</a></li>
<li><a id="lien-fin" href="mailto:fin@example.org">Fin</a></li>
</ul></html>"""


class ClosingPage(servers.OnePageHandler):
    """A page that opens itself in a new window and can ask to close its own."""

    PAGE = """<!doctype html><html lang="fr"><meta charset="utf-8"><title>Page</title>
<script>document.title = location.pathname === "/" ? "Première" : "Seconde";</script>
<button id="bouton-ouvrir" onclick="window.open('/seconde')">Ouvrir</button>
<button id="bouton-fermer" onclick="window.close()">Fermer</button></html>"""


class Navigation(support.GuiTestCase):
    def wait_opened(self, urls):
        """Waits until the opener has received as many addresses as `urls`, then compares."""
        support.wait_for(lambda: len(self.user.opened_urls()) >= len(urls), what=f"the opener to receive {urls}")
        self.assertEqual(self.user.opened_urls(), urls)

    def requested(self, path):
        return support.wait_for(lambda: any(r[1] == path for r in self.server.requests()), what=f"GET {path}")

    def test_window_open_on_the_server_gives_numbered_windows(self):
        principale = self.open_demo()
        navigateur.activate(navigateur.element("bouton-fenetre"))
        windows = navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        support.wait_for_text("Cette page s'affiche dans une fenêtre secondaire")
        geometry = support.window_geometry(windows["fenetre-1"])
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1280, 820))
        self.assertEqual(windows["principale"], principale)

        support.close_window(windows["fenetre-1"])
        navigateur.wait_for_labels(self.client.pid, ["principale"])
        navigateur.activate(navigateur.element("bouton-fenetre"))
        windows = navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-2"])
        navigateur.activate(navigateur.element("bouton-fenetre", document=ACCUEIL))
        windows = navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-2", "fenetre-3"])

        shown = sorted([title("Accueil"), title("Fenêtre secondaire"), title("Fenêtre secondaire")])
        support.wait_for(lambda: sorted(navigateur.document_titles()) == shown, what=f"the pages {shown}")
        self.assertEqual(self.user.opened_urls(), [])

    def test_links_asking_for_a_new_window_take_the_road_of_window_open(self):
        principale = self.open_demo()
        cases = [
            # (element, mouse button, modifiers, path of the new window)
            ("lien-blank", 1, (), "/fenetre"),
            ("lien-aide", 1, ("ctrl",), "/aide"),
            ("lien-reservations", 1, ("shift",), "/reservations"),
            ("lien-aide", 2, (), "/aide"),
        ]
        labels = ["principale"]
        for number, (ident, button, modifiers, path) in enumerate(cases, start=1):
            with self.subTest(link=ident, button=button, modifiers=modifiers):
                before = len([r for r in self.server.requests() if r[1] == path])
                navigateur.click(principale, navigateur.element(ident, document=ACCUEIL), button, modifiers)
                labels.append(f"fenetre-{number}")
                navigateur.wait_for_labels(self.client.pid, labels)
                support.wait_for(lambda: len([r for r in self.server.requests() if r[1] == path]) == before + 1,
                                 what=f"the new window to load {path}")
        # The page that was clicked stays where it was.
        self.assertEqual(sorted(navigateur.document_titles()),
                         sorted([title("Accueil"), title("Fenêtre secondaire"), title("Aide"), title("Réservations"),
                                 title("Aide")]))

        # The same gestures towards another site reach the default browser; no window opens.
        navigateur.click(principale, navigateur.element("lien-blank-externe", document=ACCUEIL))
        self.wait_opened([EXAMPLE])
        navigateur.click(principale, navigateur.element("lien-externe", document=ACCUEIL), 1, ("ctrl",))
        self.wait_opened([EXAMPLE, EXAMPLE])
        self.assertEqual(sorted(navigateur.windows_by_label(self.client.pid)), sorted(labels))

    def test_other_sites_mail_and_phone_go_to_the_default_applications(self):
        principale = self.open_demo()
        opened = []
        for ident, url in [
            ("lien-externe", EXAMPLE),                    # a plain link
            ("bouton-fenetre-externe", EXAMPLE),          # window.open
            ("lien-mailto", "mailto:accueil@example.org"),
            ("lien-tel", "tel:+33100000000"),
        ]:
            with self.subTest(element=ident):
                navigateur.activate(navigateur.element(ident, document=ACCUEIL))
                opened.append(url)
                self.wait_opened(opened)
        # window.open("about:blank") opens nothing at all: the next click's URL comes alone.
        navigateur.activate(navigateur.element("bouton-fenetre-vide", document=ACCUEIL))
        navigateur.activate(navigateur.element("lien-tel", document=ACCUEIL))
        self.wait_opened(opened + ["tel:+33100000000"])

        self.assertEqual(navigateur.windows_by_label(self.client.pid), {"principale": principale})
        self.assertEqual(navigateur.document_titles(), [title("Accueil")], "the page stayed")
        support.wait_for_text("Bienvenue sur le serveur de démonstration")

    def test_a_page_closes_a_secondary_window_never_the_main_one(self):
        support.write_personal_choice(self.user, self.start_page_server(ClosingPage))
        client = self.start_client()
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]
        # The main window's page asks to close it, then to open a window: the second request
        # is answered after the first, and the main window is still there.
        navigateur.activate(navigateur.element("bouton-fermer", document="Première"))
        navigateur.activate(navigateur.element("bouton-ouvrir", document="Première"))
        windows = navigateur.wait_for_labels(client.pid, ["principale", "fenetre-1"])
        self.assertEqual(windows["principale"], principale)
        navigateur.activate(navigateur.element("bouton-fermer", document="Seconde"))
        navigateur.wait_for_labels(client.pid, ["principale"])
        self.assertEqual(navigateur.document_titles(), ["Première"])

    def test_schemes_that_lead_nowhere_open_nothing(self):
        # Whatever reached the opener for these schemes would be recorded too.
        self.user.record(["x-scheme-handler/ftp", "x-scheme-handler/solvane-essai"])

        support.write_personal_choice(self.user, self.start_page_server(LinkPage))
        client = self.start_client()
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]
        for ident in ("lien-fichier", "lien-ftp", "lien-schema", "lien-fin"):
            navigateur.click(principale, navigateur.element(ident))
        self.wait_opened(["mailto:fin@example.org"])
        self.assertEqual(navigateur.windows_by_label(client.pid), {"principale": principale})
        self.assertEqual(navigateur.document_titles(), ["Liens"])

    def test_content_made_by_the_page_is_shown(self):
        for ident, text in [
            ("lien-data", "Document texte de démonstration."),
            ("bouton-blob", "Ce document a été construit par la page, dans une adresse blob:."),
        ]:
            with self.subTest(element=ident):
                self.open_demo()
                try:
                    navigateur.activate(navigateur.element(ident, document=ACCUEIL))
                    support.wait_for_text(text)
                    self.assertEqual(self.user.opened_urls(), [])
                finally:
                    # The next client of this user must not find this one still running.
                    self.stop(self.client)
                    self.server.stop()

    def test_a_frame_of_another_site_is_refused(self):
        self.open_demo()
        navigateur.activate(navigateur.element("lien-cadre-externe", document=ACCUEIL))
        self.requested("/cadre-externe")
        # The frame's address is refused in the window and handed to the default browser.
        self.wait_opened([EXAMPLE])
        support.wait_for(lambda: navigateur.document_titles() == [title("Cadre d'un autre site")],
                         what="the page with the frame")
        self.assertEqual(sorted(navigateur.windows_by_label(self.client.pid)), ["principale"])

    def test_the_zoom_keys_change_and_reset_the_page_zoom(self):
        principale = self.open_demo()
        support.focus_window(principale)

        def measures():
            link = navigateur.extents(navigateur.element("lien-blank-externe", document=ACCUEIL))
            heading = navigateur.extents(navigateur.heading("Accueil", document=ACCUEIL))
            return {"link": link[2], "heading": heading[2], "y": link[1]}

        at_one = measures()
        y_at = {}

        def zoom_is(factor, what):
            # Zoomed out, the heading's block follows the zoom exactly (text keeps a minimum
            # size); zoomed in, the link's text does (blocks are bound by the window).
            name = "heading" if factor <= 1 else "link"
            expected = at_one[name] * factor

            def check():
                return abs(measures()[name] - expected) <= 2 + 0.02 * expected
            try:
                support.wait_for(check, what=f"zoom {factor} after {what}")
            except AssertionError:
                raise AssertionError(f"after {what}: {name} {measures()[name]} wide, {expected} expected")
            return measures()["y"]

        steps = [
            ("ctrl+plus", 1.2), ("ctrl+equal", 1.4), ("ctrl+minus", 1.2), ("ctrl+0", 1.0),
            ("ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus", 0.2),  # no lower than 0.2
            ("ctrl+equal", 0.4), ("ctrl+KP_Add", 0.6), ("ctrl+KP_Subtract", 0.4), ("ctrl+0", 1.0),
            ("ctrl+plus ctrl+plus", 1.4),
        ]
        for keys, factor in steps:
            with self.subTest(keys=keys):
                support.key(*keys.split(), window=principale)
                y_at.setdefault(factor, zoom_is(factor, keys))

        # Ctrl with the wheel zooms, and does not scroll the (now taller than the window)
        # page: the link is where it was at the same zoom.
        x, y, w, h = navigateur.extents(navigateur.element("lien-blank-externe", document=ACCUEIL))
        pointer = ["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)]
        for button, factor in (("5", 1.2), ("4", 1.4)):
            with self.subTest(wheel=button):
                subprocess.run(pointer + ["keydown", "ctrl", "click", button, "keyup", "ctrl"], check=True)
                self.assertLessEqual(abs(zoom_is(factor, f"Ctrl with wheel button {button}") - y_at[factor]), 1)

        # A newly loaded page starts at 1.
        navigateur.activate(navigateur.element("lien-aide", document=ACCUEIL))
        navigateur.activate(navigateur.element("lien-accueil", document="Aide"))
        support.wait_for(lambda: navigateur.document_titles() == [title("Accueil")], what="the home page again")
        zoom_is(1.0, "a new page")

        # On a French keyboard "0" needs Shift: Ctrl with that key (which types "à") resets.
        support.key("ctrl+equal", window=principale)
        zoom_is(1.2, "ctrl+equal")
        subprocess.run(["setxkbmap", "fr"], check=True)
        self.addCleanup(subprocess.run, ["setxkbmap", "us"])
        support.key("ctrl+agrave", window=principale)
        zoom_is(1.0, "Ctrl with the key of à and 0 on a French keyboard")


if __name__ == "__main__":
    support.main()
