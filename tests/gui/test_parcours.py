"""The client's main paths under either display server: CTest runs each case under Xvfb
(X11) and again under weston's headless back end (Wayland, GNOME's default session).

The same bodies serve both. They reach the client through the accessibility tree and the
session bus; only typing and closing windows take each display's own way (xdotool and the
window manager's close message under X11; under Wayland no key press can be sent, and
windows close from the title bar GTK draws). Each case ends with every window closed, the
program's status 0 and its standard error free of criticals and warnings.
"""

import json
import os
import re

import menus
import navigateur
import support
import textes

ACCUEIL = "Accueil – Solvane"
FENETRE = "Fenêtre secondaire – Solvane"

# weston's headless back end has no input devices, so it announces no seat. GTK 3 then asks
# a seat that is not there for its keyboard (its Wayland keymap, from GTK's own start-up,
# accelerator parsing and WebKit's widgets, in the client and in the web process alike) and
# for its pointer, and that absent pointer where it is (placing dialogs). A desktop always
# has a seat.
SEATLESS_COMPOSITOR = re.compile(r"gdk_\w+: assertion 'GDK_IS_(SEAT \(seat\)|DEVICE \(device\))' failed")
# What GTK 3 says, on either display, only because assistive technology drives it: a menu
# opened by an accessible action has no input event behind it, and a dialog with tabs (the
# print dialog) taken down while a reader listens reports its pages after they are gone.
# Under Wayland a menu cannot even open without an input event, so its item is activated
# closed, and GTK's accessible action then grabs a window the closed menu does not have.
DRIVEN_THROUGH_ACCESSIBILITY = ("no trigger event for menu popup",
                                "gtk_notebook_get_tab_label: assertion 'list != NULL' failed",
                                "gdk_window_get_window_type: assertion 'GDK_IS_WINDOW (window)' failed",
                                "invalid cast from 'GtkToplevelAccessible' to 'GtkAccessible'",
                                "gtk_accessible_get_widget: assertion 'GTK_IS_ACCESSIBLE (accessible)' failed")
# The test's session has no system bus, which GTK's printing looks for, and no desktop
# portal, from which GDK reads its settings under Wayland inside WebKit's sandbox: its D-Bus
# session activates none of the machine's services (framework/testing/gui/session-bus), so
# this holds on a full desktop too. A desktop session has both.
DESKTOP_SERVICES_ABSENT = ("Couldn't connect to D-Bus system bus",
                           "Failed to read portal settings: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown")
# Seen once in the test command's run on a fresh clone, at start-up, from the sandboxed web
# process (its pid 2 in its namespace): a D-Bus peer hung up during GDBus's authentication,
# at the time the test's session was starting the accessibility bus the test itself asked
# for. The program went on and every step of the test passed; on a desktop that bus runs
# long before any program starts.
ACCESSIBILITY_BUS_STARTING = ("Error writing credentials to socket: Error sending message: Broken pipe",)


def complaints(output):
    """The lines of standard error where GLib reports a critical or a warning, less those
    that come from the test's own way of reaching the program."""
    found = []
    for line in output.splitlines():
        if not re.search(r"-(CRITICAL|WARNING) \*\*|^\*\* \(.*\): (CRITICAL|WARNING)", line):
            continue
        if support.WAYLAND and SEATLESS_COMPOSITOR.search(line):
            continue
        if any(message in line
               for message in DRIVEN_THROUGH_ACCESSIBILITY + DESKTOP_SERVICES_ABSENT + ACCESSIBILITY_BUS_STARTING):
            continue
        found.append(line)
    return found


def choose(menu, label):
    """Chooses the item `label` of `menu` in the first menu bar, as assistive technology
    does: under X11 the menu opens first, as for a person; under Wayland a menu opens only
    in answer to an input event, so the item is activated in its closed menu."""
    import pyatspi

    bar = support.wait_for(menus.menu_bars, what="the menu bar")[0]
    if support.WAYLAND:
        items = [i for i in next(m for m in bar if m.name == menu) if i.name == label]
        navigateur.activate(items[0])
        return
    navigateur.activate(next(m for m in bar if m.name == menu))
    item = support.wait_for(
        lambda: support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == label
                                        and n.getState().contains(pyatspi.STATE_SHOWING)),
        what=f"the menu item {label!r} shown")
    navigateur.activate(item)


def title_bar_button(frame, label):
    """A button of the title bar GTK draws itself under Wayland (weston leaves decorations
    to its clients)."""
    import pyatspi

    return support.wait_for(
        lambda: next((n for n in support.walk(frame) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == label),
                     None), what=f"the title bar's {label!r}")


def frames():
    """The client's showing top-level windows, as the accessibility tree sees them."""
    import pyatspi

    app = support.application("solvane")
    return [f for f in app or [] if f.getRole() == pyatspi.ROLE_FRAME and f.getState().contains(pyatspi.STATE_SHOWING)]


def frame_showing(document):
    """The window whose page has a title starting with `document`, or None."""
    import pyatspi

    for frame in frames():
        for node in support.walk(frame):
            if node.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
                if node.name.startswith(document):
                    return frame
                break
    return None


def active(frame):
    import pyatspi

    return frame.getState().contains(pyatspi.STATE_ACTIVE)


def size(frame):
    return tuple(frame.queryComponent().getSize())


def larger(a, b):
    return a[0] > b[0] and a[1] > b[1]


def dialog(predicate):
    """A showing dialog of the client that `predicate` accepts, or None."""
    import pyatspi

    app = support.application("solvane")
    for window in app or []:
        if window.getRole() == pyatspi.ROLE_DIALOG and window.getState().contains(pyatspi.STATE_SHOWING):
            if predicate(window):
                return window
    return None


def texts_under(node):
    out = []
    for n in support.walk(node):
        if n.name:
            out.append(n.name)
        try:
            out.append(n.queryText().getText(0, -1))
        except Exception:
            pass
    return out


class Parcours(support.GuiTestCase):
    def quit_cleanly(self, client):
        """Closes the client's windows as a user would: after the last one the program ends
        with status 0 and says nothing alarming."""
        for frame in frames():
            if support.WAYLAND:
                navigateur.activate(title_bar_button(frame, "Close"))
        if not support.WAYLAND:
            for window in support.windows_of(client.pid, "Solvane"):
                support.close_window(window, client.pid)
        self.assertEqual(client.wait(timeout=20), 0, client.stderr())
        self.assertEqual(complaints(client.stderr()), [], client.stderr())
        support.wait_for_name_released()
        self.programs.remove(client)

    def open_server_pages(self):
        """Starts the demonstration server (self.server) and the client set to it; answers
        the client once its main window shows the server's home page."""
        self.server = self.start_demo_server()
        support.write_personal_choice(self.user, self.server.url)
        client = self.start_client()
        support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        support.wait_for(lambda: frame_showing(ACCUEIL), what="the main window")
        return client

    def test_first_launch_the_menus_and_the_about_panel(self):
        import pyatspi

        server = self.start_demo_server()
        client = self.start_client()
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        field = support.wait_for(lambda: support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_ENTRY),
                                 what="the address field")
        support.wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), what="the field ready for typing")
        if support.WAYLAND:
            # Typing truly needs X11 here: weston's headless back end has no keyboard, so no
            # key press reaches a Wayland window, and WebKit's fields offer assistive
            # technology no way to set their text. The saved address's road to the server
            # is the other cases' start.
            pass
        else:
            window = self.wait_for_window(client)
            support.focus_window(window)
            support.type_text(server.url, window)
            support.wait_for(lambda: field.queryText().getText(0, -1) == server.url, what="the typed address")
            support.key("Return", window=window)
            support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
            self.assertIn("/api/bureau", [r[1] for r in server.requests()])
            with open(self.user.config_file("serveur.json")) as f:
                self.assertEqual(json.load(f), {"serveur": server.url})

        bars = support.wait_for(menus.menu_bars, what="the menu bar")
        self.assertEqual([menus.read_menu_bar(b) for b in bars], [menus.MENUS])

        choose("Solvane", "À propos de Solvane")
        about = support.wait_for(lambda: dialog(lambda d: any("Solvane" in t for t in texts_under(d))),
                                 what="the About panel")
        self.assertTrue(any(re.fullmatch(r"\d+\.\d+\.\d+", t) for t in texts_under(about)),
                        f"a version number in {texts_under(about)}")
        self.quit_cleanly(client)

    def test_second_window_second_launch_download_and_dialogs(self):
        self.start_notification_daemon()
        client = self.open_server_pages()
        navigateur.activate(navigateur.element("bouton-fenetre"))
        secondary = support.wait_for(lambda: frame_showing(FENETRE), what="the window.open window")
        principale = frame_showing(ACCUEIL)
        self.assertEqual(len(frames()), 2)

        # A second launch hands over and exits; the running instance brings `principale` to
        # the front. On Wayland that takes the activation protocol (xdg-activation), which
        # the launcher's token lets the running instance use; weston 10 does not offer it.
        second = self.start_client()
        self.assertEqual(second.wait(timeout=15), 0)
        self.assertEqual(complaints(second.stderr()), [])
        self.assertEqual(len(frames()), 2, "the second launch opens no window")
        with self.subTest("the main window raised"):
            if support.WAYLAND and not support.compositor_activates():
                self.skipTest("this compositor has no xdg-activation: no client can raise its windows")
            support.wait_for(lambda: active(principale) and not active(secondary), what="principale active")

        navigateur.activate(navigateur.element("lien-telechargement", document=ACCUEIL))
        support.wait_for(lambda: self.notifications() == [textes.TERMINE], 30, "the notification")
        self.assertEqual(os.listdir(os.path.join(self.user.home, "Downloads")), ["rapport.pdf"])

        navigateur.activate(navigateur.element("bouton-imprimer", document=ACCUEIL))
        button = support.dialog_button("Cancel")
        print_dialog = dialog(lambda d: any(t == "Print to File" for t in texts_under(d)))
        self.assertIsNotNone(print_dialog, "the print dialog lists its printers")
        navigateur.activate(button)
        support.wait_for(lambda: dialog(lambda d: True) is None, what="the print dialog closed")

        # A message dialog of the client's own.
        choose("Solvane", "Changer de serveur…")
        navigateur.activate(support.dialog_button("Annuler"))
        support.wait_for(lambda: dialog(lambda d: True) is None, what="the message dialog closed")
        self.quit_cleanly(client)

    def test_size_and_maximised_state_are_kept_across_a_restart(self):
        path = self.user.config_file(".window-state.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        saved = {"x": 37, "y": 41, "width": 900, "height": 650,
                 "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        with open(path, "w") as f:
            json.dump({"principale": saved}, f)

        def run(then=None):
            """Starts the client, waits for its page, does `then`, quits; answers the window's
            size as shown and the state saved at the end."""
            client = self.open_server_pages()
            frame = frame_showing(ACCUEIL)
            shown = size(frame)
            if then:
                then(frame)
            self.quit_cleanly(client)
            with open(path) as f:
                return shown, json.load(f)["principale"]

        normal, state = run()
        # The saved size came back and was saved again unchanged, position included: under
        # X11 the window was put there; under Wayland it is left to the compositor, and the
        # position saved under X11 stays for the next X11 session.
        self.assertEqual(state, saved)

        with self.subTest("maximised"):
            if not support.WAYLAND:
                self.skipTest("Xvfb has no window manager to maximise a window")

            def maximise(frame):
                choose("Fenêtre", "Agrandir")
                support.wait_for(lambda: larger(size(frame), normal), what="a larger, maximised window")

            _, state = run(maximise)
            self.assertEqual(state, dict(saved, maximized=True), "maximised, with the size to come back to")
            maximised, state = run()
            self.assertTrue(larger(maximised, normal), f"maximised again at start: {maximised}, not {normal}")
            self.assertEqual(state, dict(saved, maximized=True))


if __name__ == "__main__":
    support.main()
