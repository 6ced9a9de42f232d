"""Find in page with the real client: Ctrl+F and "Rechercher…" open the find bar of the
focused window, its count follows the matches, and Échap gives the keyboard back to the
page; on the start page the item is inactive."""

import os
import re

import menus
import navigateur
import servers
import support

WORD = "tournesol"
COUNT = 12


class SearchPage(servers.OnePageHandler):
    """A Solvane server whose page holds WORD COUNT times, in varied case, and notes the keys
    the page receives; its button opens a second window on the same page."""

    PAGE = ("""<!doctype html><html lang="fr"><meta charset="utf-8"><title>Recherche</title>
<h1>Champ fleuri</h1>
""" + "".join(f"<p>Ligne {i} : un {WORD.upper() if i % 3 == 0 else WORD} au soleil.</p>\n" for i in range(COUNT)) + """
<button id="ouvrir" onclick="window.open('/')">Ouvrir</button>
<p id="touches">Touches :</p>
<script>
document.addEventListener("keydown", (e) => {
  if (e.key.length === 1) document.getElementById("touches").textContent += " " + e.key;
});
</script></html>""")


def find_field():
    """The find bar's search field, while it is shown."""
    import pyatspi

    return support.find_accessible(lambda n: n.name == "Rechercher dans la page" and n.getRole() in (
        pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and n.getState().contains(pyatspi.STATE_SHOWING))


def menu_item(label):
    import pyatspi

    return support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == label)


def sensitive(node):
    import pyatspi

    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def focused(node):
    import pyatspi

    return node.getState().contains(pyatspi.STATE_FOCUSED)


def keys_seen():
    """The keys that reached the pages, as each noted them."""
    return "".join(
        n.queryText().getText(0, -1) for n in support.walk(support.application("solvane"))
        if "id:touches" in n.getAttributes())


def shown_texts():
    """The names and texts of what is on screen (a closed find bar keeps its last count)."""
    import pyatspi

    texts = []
    for node in support.walk(support.application("solvane")):
        try:
            if not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            texts.append(node.name)
            texts.append(node.queryText().getText(0, -1))
        except Exception:
            pass
    return texts


def wait_for_count(text):
    support.wait_for(lambda: text in shown_texts(), what=f"the count {text!r}")


class Recherche(support.GuiTestCase):
    def search_in(self, window, screenshot_name=None):
        support.focus_window(window)
        support.key("ctrl+f", window=window)
        field = support.wait_for(find_field, what="the find field")
        support.wait_for(lambda: focused(field), what="the focus in the find field")
        support.type_text(WORD, window)
        wait_for_count(f"1 sur {COUNT}")
        if screenshot_name:
            support.screenshot(os.path.join(support.BUILD_DIR, screenshot_name), window)
        support.key("ctrl+g", window=window)
        wait_for_count(f"2 sur {COUNT}")
        support.key("ctrl+shift+g", window=window)
        wait_for_count(f"1 sur {COUNT}")
        support.key("shift+Return", window=window)
        wait_for_count(f"{COUNT} sur {COUNT}")  # wrapped around to the last
        support.key("Return", window=window)
        wait_for_count(f"1 sur {COUNT}")

        support.key("ctrl+a", window=window)
        support.type_text("absent", window)
        wait_for_count("Aucun résultat")

        support.key("Escape", window=window)
        support.wait_for(lambda: find_field() is None, what="the find bar closed")
        # A key typed at the very moment the bar closes may be lost on its way to the web
        # process (seen under load, never with a person's pace): a few keys, until one arrives.
        before = keys_seen()
        for _ in range(5):
            support.type_text("z", window)
            try:
                support.wait_for(lambda: keys_seen() != before, 3, "a key to reach the page")
                break
            except AssertionError:
                continue
        self.assertRegex(keys_seen(), "^" + re.escape(before) + "( z)+$", "the page has the keyboard")

    def test_find_in_principale_and_in_a_secondary_window_never_on_the_start_page(self):
        address = self.start_page_server(SearchPage)

        # The start page: the item is there but inactive, and Ctrl+F opens nothing.
        client = self.start_client()
        principale = self.wait_for_window(client)
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        item = support.wait_for(lambda: menu_item("Rechercher…"), what="the Rechercher… item")
        self.assertFalse(sensitive(item))
        support.focus_window(principale)
        support.key("ctrl+f", window=principale)
        support.type_text(address, principale)
        support.key("Return", window=principale)
        navigateur.heading("Champ fleuri", timeout=30)
        self.assertIsNone(find_field(), "no find bar came from the start page")

        # A server page: the item is active, and the search works from the keyboard.
        support.wait_for(lambda: sensitive(menu_item("Rechercher…")), what="the item active on a server page")
        self.search_in(principale, "recherche.png")

        # From the menu in the same window, then in fenetre-1 with the keyboard.
        menus.choose("Rechercher…")
        support.wait_for(find_field, what="the find field from the menu")
        support.key("Escape", window=principale)
        support.wait_for(lambda: find_field() is None, what="the find bar closed")
        navigateur.activate(navigateur.element("ouvrir"))
        windows = navigateur.wait_for_labels(client.pid, ["principale", "fenetre-1"])
        support.wait_for(lambda: len([t for t in navigateur.document_titles() if t.startswith("Recherche")]) == 2,
                         what="the page in both windows")
        self.search_in(windows["fenetre-1"])


if __name__ == "__main__":
    support.main()
