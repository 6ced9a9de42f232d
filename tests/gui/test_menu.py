"""The menu bar of the real client, read and used as a user would: its French menus through
the accessibility tree, its shortcuts typed with the keyboard, its items chosen."""

import json

import navigateur
import servers
import support
from menus import MENUS, choose, menu_bars, read_menu_bar

ACCUEIL = "Accueil – Solvane"


class FormPage(servers.OnePageHandler):
    """A Solvane server of the test's own with a page of two text fields, which notes the
    Ctrl keys it sees and keeps Ctrl+S for itself, as a web application binding it would."""

    PAGE = """<!doctype html><html lang="fr"><meta charset="utf-8"><title>Formulaire</title>
<label>Nom <input id="champ-nom" value=""></label>
<label>Copie <input id="champ-copie" value=""></label>
<p id="touches">Touches :</p>
<script>
document.addEventListener("keydown", (e) => {
  if (!e.ctrlKey || e.key === "Control") return;
  document.getElementById("touches").textContent += " " + e.key.toLowerCase();
  if (e.key === "s") e.preventDefault();
});
</script></html>"""


class Menu(support.GuiTestCase):
    def gets_of(self, path):
        return len([r for r in self.server.requests() if r[0] == "GET" and r[1] == path])

    def test_every_window_shows_the_french_menus(self):
        self.open_demo()
        navigateur.activate(navigateur.element("bouton-fenetre"))
        navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        bars = support.wait_for(lambda: (lambda b: b if len(b) == 2 else None)(menu_bars()),
                                what="a menu bar in each window")
        for bar in bars:
            self.assertEqual(read_menu_bar(bar), MENUS)

    def test_reload_home_and_print_shortcuts_act_on_the_right_window(self):
        principale = self.open_demo()
        navigateur.activate(navigateur.element("bouton-fenetre"))
        windows = navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        support.wait_for_text("Cette page s'affiche dans une fenêtre secondaire")

        # Ctrl+R reloads the focused page: the server is asked for it again.
        support.focus_window(principale)
        before = self.gets_of("/")
        support.key("ctrl+r", window=principale)
        support.wait_for(lambda: self.gets_of("/") == before + 1, what="the home page requested again")

        # Ctrl+Shift+H typed in the secondary window brings principale, not it, home.
        navigateur.activate(navigateur.element("lien-reservations", document=ACCUEIL))
        support.wait_for(lambda: any(t.startswith("Réservations") for t in navigateur.document_titles()),
                         what="principale on another page")
        before = self.gets_of("/")
        support.focus_window(windows["fenetre-1"])
        support.key("ctrl+shift+h", window=windows["fenetre-1"])
        support.wait_for(lambda: self.gets_of("/") == before + 1, what="the server's root requested")
        support.wait_for(lambda: sorted(navigateur.document_titles()) ==
                         sorted([f"{ACCUEIL} (démonstration)", "Fenêtre secondaire – Solvane (démonstration)"]),
                         what="principale at home and the secondary window where it was")

        # Ctrl+P opens the print dialog on the window that has the focus.
        for label in ("fenetre-1", "principale"):
            with self.subTest(window=label):
                support.focus_window(windows[label])
                support.key("ctrl+p", window=windows[label])
                dialog = support.wait_for(lambda: support.windows_of(self.client.pid, "Print"),
                                          what="the print dialog")[0]
                self.assertEqual(navigateur.transient_for(dialog), windows[label])
                navigateur.activate(support.dialog_button("Cancel"))
                support.wait_for(lambda: not support.windows_of(self.client.pid, "Print"), what="the dialog closed")
        self.assertEqual(self.user.opened_urls(), [])

    def test_changer_de_serveur_asks_then_shows_the_start_page(self):
        self.open_demo()
        choose("Changer de serveur…")
        navigateur.activate(support.dialog_button("Changer d'adresse"))
        support.wait_for_text("Adresse du serveur")
        support.wait_for_text("Se connecter")

    def test_a_second_launch_brings_back_every_window(self):
        principale = self.open_demo()
        navigateur.activate(navigateur.element("bouton-fenetre"))
        windows = navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        choose("Masquer Solvane")
        support.wait_for(lambda: support.windows_of(self.client.pid, "Solvane") == [], what="every window hidden")
        # Every window the user hid comes back, not only principale.
        self.assertEqual(self.start_client().wait(timeout=10), 0)
        self.assertEqual(navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"]), windows)
        self.assertEqual(windows["principale"], principale)

        # Closed while another window stays, principale is built again.
        support.close_window(principale, self.client.pid)
        navigateur.wait_for_labels(self.client.pid, ["fenetre-1"])
        self.assertEqual(self.start_client().wait(timeout=10), 0)
        navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])

        # Hidden windows still count as shown for the next start.
        choose("Masquer Solvane")
        support.wait_for(lambda: support.windows_of(self.client.pid, "Solvane") == [], what="every window hidden")
        path = "/" + support.identifier().replace(".", "/")
        quit_action = self.start(["gdbus", "call", "--session", "--dest", support.identifier(), "--object-path",
                                  path, "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"])
        self.assertEqual(quit_action.wait(timeout=10), 0)
        self.assertEqual(self.client.wait(timeout=20), 0)
        with open(self.user.config_file(".window-state.json")) as f:
            states = json.load(f)
        self.assertTrue(states["principale"]["visible"], states)

    def test_quit_ends_with_status_0_and_saves_the_windows(self):
        principale = self.open_demo()
        support.focus_window(principale)
        support.key("ctrl+q", window=principale, closes=True)
        self.assertEqual(self.client.wait(timeout=20), 0)
        with open(self.user.config_file(".window-state.json")) as f:
            self.assertIn('"principale"', f.read())

    def test_editing_items_and_keys_in_a_server_page_field(self):
        support.write_personal_choice(self.user, self.start_page_server(FormPage))
        client = self.start_client()
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]

        def text_of(ident):
            return navigateur.element(ident).queryText().getText(0, -1)

        def click_in(ident):
            import pyatspi

            navigateur.click(principale, navigateur.element(ident))
            support.wait_for(lambda: navigateur.element(ident).getState().contains(pyatspi.STATE_FOCUSED),
                             what=f"#{ident} focused")

        def select_all_of(ident):
            choose("Tout sélectionner")
            field = navigateur.element(ident).queryText()
            support.wait_for(lambda: field.getNSelections() == 1 and field.getSelection(0) == (0, len(text_of(ident))),
                             what=f"#{ident} selected")

        click_in("champ-nom")
        support.type_text("Réservation 42", window=principale)
        support.wait_for(lambda: text_of("champ-nom") == "Réservation 42", what="the typed text")
        select_all_of("champ-nom")
        choose("Copier")
        click_in("champ-copie")
        choose("Coller")
        support.wait_for(lambda: text_of("champ-copie") == "Réservation 42", what="the pasted text")
        select_all_of("champ-copie")
        choose("Couper")
        support.wait_for(lambda: text_of("champ-copie") == "", what="the cut text gone")
        choose("Annuler")
        support.wait_for(lambda: text_of("champ-copie") == "Réservation 42", what="the cut undone")
        self.assertEqual(text_of("champ-nom"), "Réservation 42")

        # In a text field the page still gets the keys the menu does not take (Ctrl+S, and
        # the editing keys, which the web view carries out itself), and the menu's own
        # shortcuts still work there.
        click_in("champ-copie")
        support.key("ctrl+s", "ctrl+a", "ctrl+x", window=principale)
        try:
            support.wait_for(lambda: text_of("touches") == "Touches : s a x", what="the page to see Ctrl+S, A and X")
        except AssertionError:
            raise AssertionError(f"the page saw {text_of('touches')!r}") from None
        support.wait_for(lambda: text_of("champ-copie") == "", what="Ctrl+A and Ctrl+X to cut the field")
        support.key("ctrl+p", window=principale)
        support.wait_for(lambda: support.windows_of(client.pid, "Print"), what="the print dialog")
        self.assertEqual(text_of("touches"), "Touches : s a x")


if __name__ == "__main__":
    support.main()
