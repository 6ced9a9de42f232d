"""The first launch from the keyboard alone, with the real client and the demonstration
server: the address field has the focus, Tab and Shift+Tab move between the field and the
button, the focus ring follows them on screen, and Enter submits the form."""

import os
import subprocess

import support

RING = (0x5B, 0x3F, 0xBF)  # --action in the light appearance


def focused():
    """The name and role of the page element that has the keyboard focus."""
    import pyatspi

    node = support.find_accessible(lambda n: n.getState().contains(pyatspi.STATE_FOCUSED)
                                   and n.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_PUSH_BUTTON))
    return (node.getRoleName(), node.name) if node else None


def element(role_name, name=None):
    import pyatspi

    return support.find_accessible(lambda n: n.getRoleName() == role_name and (name is None or n.name == name)
                                   and n.getState().contains(pyatspi.STATE_SHOWING))


def ring_around(shot, node):
    """Whether the ring's colour is drawn just outside the element's left edge, where the
    2-pixel outline with its 2-pixel offset falls, on the root window's screenshot."""
    import pyatspi

    x, y, _, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    strip = subprocess.run(["convert", shot, "-crop", f"6x1+{x - 6}+{y + height // 2}", "+repage", "-depth", "8",
                            "rgb:-"], capture_output=True, check=True).stdout
    pixels = [tuple(strip[i:i + 3]) for i in range(0, len(strip), 3)]
    return any(all(abs(a - b) <= 24 for a, b in zip(p, RING)) for p in pixels)


class Clavier(support.GuiTestCase):
    def rings(self):
        """(ring around the field, ring around the button), as the screen shows them now."""
        shot = os.path.join(self.user.root, "clavier.png")
        support.screenshot(shot)
        return ring_around(shot, element("entry")), ring_around(shot, element("push button", "Se connecter"))

    def wait_for_focus(self, expected, rings):
        support.wait_for(lambda: focused() == expected, what=f"the focus on {expected}")
        support.wait_for(lambda: self.rings() == rings, 10, f"the rings {rings}")

    def test_the_first_launch_from_the_keyboard(self):
        server = self.start_demo_server()
        client = self.start_client()
        window = self.wait_for_window(client)
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        support.focus_window(window)

        field = ("entry", "Adresse du serveur")
        button = ("push button", "Se connecter")
        self.wait_for_focus(field, (True, False))
        support.key("Tab", window=window)
        self.wait_for_focus(button, (False, True))
        support.key("shift+Tab", window=window)
        self.wait_for_focus(field, (True, False))

        # Enter in the field submits; a refused address leaves the focus where it was.
        support.type_text("http://exemple.org/", window)
        support.key("Return", window=window)
        support.wait_for_text("L'adresse doit commencer par https://.")
        self.wait_for_focus(field, (True, False))

        support.key("ctrl+a", window=window)
        support.type_text(server.url, window)
        support.key("Return", window=window)
        support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)


if __name__ == "__main__":
    support.main()
