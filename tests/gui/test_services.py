"""The framework's services on the real GTK backend, driven through services_app:
message dialogs answered by pressing their buttons, notifications received by
python3-dbusmock's notification daemon, the opener seen by a recording default
application, and window state kept from one run to the next."""

import json
import os
import queue
import subprocess
import threading

import support

APP = os.path.join(support.BUILD_DIR, "tests", "services_app")


class ServicesApp:
    """services_app, started through the test (which stops it), with a pipe to its commands
    and a queue of its answers."""

    def __init__(self, test, *args):
        self.program = test.start([APP, *args], popen=dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                                             text=True, bufsize=1))
        self.process = self.program.process
        self._answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.process.stdout:
            self._answers.put(line.rstrip("\n"))
        self._answers.put(None)

    def send(self, *fields):
        self.process.stdin.write("\t".join(fields) + "\n")
        self.process.stdin.flush()

    def expect(self, prefix, timeout=20.0):
        """The next answer, which must start with `prefix`."""
        try:
            line = self._answers.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no answer {prefix!r} within {timeout} s") from None
        if line is None or not line.startswith(prefix):
            raise AssertionError(f"expected {prefix!r}, got {line!r}; log:\n{self.stderr()}")
        return line

    def stderr(self):
        return self.program.stderr()


def session_bus():
    from gi.repository import Gio

    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_call(bus, name, path, interface, method, args=None, reply="()"):
    from gi.repository import GLib, Gio

    result = bus.call_sync(name, path, interface, method, args, GLib.VariantType.new(reply),
                           Gio.DBusCallFlags.NONE, 5000, None)
    return result.unpack()


# ---- message dialogs ----------------------------------------------------------------------

class Dialogs(support.GuiTestCase):
    def test_a_dialog_asked_for_from_any_thread_answers_what_its_pressed_button_means(self):
        app = ServicesApp(self)
        cases = [
            # from, button set, labels, what the user does, the answer
            ("worker", "ok_cancel_custom", ["Changer d'adresse", "Annuler"], "Changer d'adresse", "true"),
            ("main", "ok_cancel_custom", ["Changer d'adresse", "Annuler"], "Annuler", "false"),
            ("wait", "yes_no_cancel_custom", ["Installer", "Plus tard", "Annuler"], "Plus tard", "false"),
            ("wait", "yes_no_cancel_custom", ["Installer", "Plus tard", "Annuler"], "Installer", "true"),
            ("worker", "yes_no", [], "Yes", "true"),
            ("main", "ok_cancel", [], "Cancel", "false"),
            ("worker", "ok", [], None, "false"),  # closed as a window manager closes a window
        ]
        for number, (origin, button_set, labels, choice, answer) in enumerate(cases, start=1):
            with self.subTest(origin=origin, buttons=button_set, choice=choice):
                app.send("dialog", origin, button_set, *labels)
                title = f"Question {number}"
                window = self.wait_for_window(app.process, title)
                self.assertTrue(support.wait_for_text(f"Texte {number}", app_name="services_app"))
                if choice is None:
                    support.close_window(window, app.process.pid)
                else:
                    support.click(support.dialog_button(choice, "services_app"))
                self.assertEqual(app.expect(f"answer {number}"), f"answer {number} {answer} main=0")
                support.wait_for(lambda: not support.windows_of(app.process.pid, title), what="the dialog to go")

    def test_afficher_message_waits_until_its_ok_button_is_pressed(self):
        app = ServicesApp(self)
        app.send("message", "Mise à jour", "La mise à jour n'a pas pu être installée.")
        self.wait_for_window(app.process, "Mise à jour")
        support.wait_for_text("La mise à jour n'a pas pu être installée.", app_name="services_app")
        support.click(support.dialog_button("OK", "services_app"))
        app.expect("message-closed")


# ---- notifications ------------------------------------------------------------------------

class Notifications(support.GuiTestCase):
    TITLE = "Téléchargement terminé"
    BODY = "Le fichier est dans votre dossier Téléchargements."

    def start_daemon(self):
        self.start_notification_daemon()
        return session_bus()

    def notify_calls(self, bus):
        calls = bus_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.DBus.Mock", "GetCalls", None, "(a(tsav))")[0]
        return [args for _, method, args in calls if method == "Notify"]

    def test_the_notification_daemon_receives_the_exact_title_and_body(self):
        bus = self.start_daemon()
        app = ServicesApp(self)
        app.send("notify", self.TITLE, self.BODY)
        app.expect("notified")
        calls = support.wait_for(lambda: self.notify_calls(bus), what="a Notify call")
        self.assertEqual(len(calls), 1)
        # org.freedesktop.Notifications.Notify(app_name, replaces_id, icon, summary, body, …)
        self.assertEqual((calls[0][3], calls[0][4]), (self.TITLE, self.BODY))

    def test_a_notification_nobody_can_show_is_dropped_silently(self):
        app = ServicesApp(self)
        app.send("notify", self.TITLE, self.BODY)
        app.expect("notified")
        # The program still answers, and said nothing about the lost notification.
        app.send("notify", "Téléchargement interrompu", "Le fichier n'a pas pu être enregistré.")
        app.expect("notified")
        app.send("quit")
        self.assertEqual(app.process.wait(timeout=20), 0)
        self.assertNotIn("notification", app.stderr().lower())


# ---- the opener ---------------------------------------------------------------------------

class Opener(support.GuiTestCase):
    OUTSIDE = ["https://example.org/chemin?q=1#haut", "http://127.0.0.1:9/", "mailto:secretariat@example.org",
               "tel:+33123456789"]

    def test_web_mail_and_telephone_addresses_reach_the_default_application_and_nothing_else(self):
        note = os.path.join(self.user.home, "note.txt")
        with open(note, "w") as f:
            f.write("texte\n")
        refused = [f"file://{note}", "ftp://ftp.example.org/fichier", "solvane-essai:ouvrir"]
        self.user.record(["text/plain", "x-scheme-handler/ftp", "x-scheme-handler/solvane-essai"])
        app = ServicesApp(self)
        # The refused ones first: had any of them been handed over, it would have been
        # started before the four that are awaited.
        for url in refused + self.OUTSIDE:
            app.send("open", url)
            app.expect("opened")
        support.wait_for(lambda: len(self.user.opened_urls()) >= len(self.OUTSIDE), what="the four addresses")
        self.assertEqual(sorted(self.user.opened_urls()), sorted(self.OUTSIDE))

        # The check above can fail: the same addresses given to GIO's own opener are recorded.
        for url in refused:
            subprocess.run(["gio", "open", url], env=self.user.env(), check=True)
        support.wait_for(lambda: len(self.user.opened_urls()) == len(self.OUTSIDE) + len(refused),
                         what="the control addresses")


# ---- window state -------------------------------------------------------------------------

class WindowState(support.GuiTestCase):
    def state_file(self):
        return self.user.config_file(".window-state.json")

    def main_window(self, app):
        return self.wait_for_window(app.process, "principale")

    def move_and_resize(self, window, x, y, width, height):
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)], check=True)
        subprocess.run(["xdotool", "windowmove", "--sync", str(window), str(x), str(y)], check=True)
        wanted = {"X": x, "Y": y, "WIDTH": width, "HEIGHT": height}
        support.wait_for(lambda: support.window_geometry(window) == wanted, what=f"the window at {wanted}")

    def test_a_moved_and_resized_window_comes_back_there_at_the_next_run(self):
        endings = {
            "quit": lambda app, window: app.send("quit"),
            "last window closed": lambda app, window: support.close_window(window, app.process.pid),
        }
        for number, (ending, end) in enumerate(endings.items()):
            with self.subTest(ending=ending):
                x, y, width, height = 150 + 10 * number, 120, 700, 500
                if os.path.exists(self.state_file()):
                    os.remove(self.state_file())
                first = ServicesApp(self, "window-state")
                window = self.main_window(first)
                self.assertEqual(support.window_geometry(window)["WIDTH"], 800, "no saved state: the built size")
                self.move_and_resize(window, x, y, width, height)
                end(first, window)
                self.assertEqual(first.process.wait(timeout=20), 0)
                with open(self.state_file()) as f:
                    saved = json.load(f)["principale"]
                self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]), (x, y, width, height))
                self.assertTrue(saved["visible"])

                second = ServicesApp(self, "window-state")
                self.assertEqual(support.window_geometry(self.main_window(second)),
                                 {"X": x, "Y": y, "WIDTH": width, "HEIGHT": height})
                second.send("quit")
                self.assertEqual(second.process.wait(timeout=20), 0)

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w") as f:
            f.write(text)

    def test_a_corrupt_state_file_is_ignored(self):
        self.write_state('{"principale": {"x": 150, "y": 120, "width": 700, "height": 5')
        app = ServicesApp(self, "window-state")
        geometry = support.window_geometry(self.main_window(app))
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (800, 600))

    def test_a_window_saved_off_every_monitor_comes_back_onto_one(self):
        self.write_state(json.dumps({"principale": {
            "x": 5000, "y": 4000, "width": 700, "height": 500,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}))
        app = ServicesApp(self, "window-state")
        # Centred on the one 1280 × 1024 monitor of the test's X server.
        self.assertEqual(support.window_geometry(self.main_window(app)),
                         {"X": (1280 - 700) // 2, "Y": (1024 - 500) // 2, "WIDTH": 700, "HEIGHT": 500})


if __name__ == "__main__":
    support.main()
