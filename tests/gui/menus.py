"""The client's menu bar as the tests read and use it: the French menus it must show, read
through the accessibility tree, and an item chosen as assistive technology does."""

import navigateur
import support

MENUS = [
    ("Solvane", ["À propos de Solvane", "Rechercher les mises à jour…", "Informations de diagnostic…", None,
                 "Changer de serveur…", None, "Masquer Solvane", "Masquer les autres", "Tout afficher", None, "Quitter Solvane"]),
    ("Fichier", ["Imprimer…", None, "Fermer la fenêtre"]),
    ("Édition", ["Annuler", "Rétablir", None, "Couper", "Copier", "Coller", "Tout sélectionner", None, "Rechercher…"]),
    ("Affichage", ["Accueil", "Actualiser", None, "Plein écran"]),
    ("Fenêtre", ["Placer dans le Dock", "Agrandir"]),
]


def menu_bars():
    import pyatspi

    app = support.application("solvane")
    return [n for n in support.walk(app) if n.getRole() == pyatspi.ROLE_MENU_BAR]


def read_menu_bar(bar):
    """[(menu, [item label, or None for a separator])] as the bar shows them."""
    import pyatspi

    shown = []
    for menu in bar:
        items = [None if item.getRole() == pyatspi.ROLE_SEPARATOR else item.name for item in menu]
        shown.append((menu.name, items))
    return shown


def choose(label):
    """Chooses the menu item `label` (of the first window's menu bar) as assistive technology does."""
    import pyatspi

    item = support.wait_for(
        lambda: support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == label),
        what=f"the menu item {label!r}")
    navigateur.activate(item)
