"""Downloads with the real client, the demonstration server and python3-dbusmock's
notification daemon: every download lands in the user's declared XDG download folder
under a name that replaces nothing, whole or not at all, and is announced."""

import os
import subprocess
import urllib.request

import navigateur
import support

ACCUEIL = "Accueil – Solvane"
FENETRE = "Fenêtre secondaire – Solvane"
TERMINE = ("Téléchargement terminé", "Le fichier est dans votre dossier Téléchargements.")
INTERROMPU = ("Téléchargement interrompu", "Le fichier n'a pas pu être enregistré.")


class Telechargements(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        # The folder the user declares (GLib reads it from user-dirs.dirs); the client makes it.
        self.folder = os.path.join(self.user.home, "Téléchargements")
        with open(os.path.join(self.user.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.wait, 10)
        self.addCleanup(daemon.terminate)
        support.wait_for(lambda: support.name_has_owner("org.freedesktop.Notifications"),
                         what="the notification daemon on the bus")

    def tearDown(self):
        # Nothing ever goes to the fallback folder when a download folder is declared.
        self.assertEqual(os.listdir(os.path.join(self.user.home, "Downloads")), [])
        super().tearDown()

    def notifications(self):
        """(title, body) of every notification the daemon received, in order."""
        from gi.repository import GLib, Gio

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        calls = bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.DBus.Mock", "GetCalls", None, GLib.VariantType.new("(a(tsav))"),
                              Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        # org.freedesktop.Notifications.Notify(app_name, replaces_id, icon, summary, body, …)
        return [(args[3], args[4]) for _, method, args in calls if method == "Notify"]

    def wait_for_notifications(self, expected):
        try:
            support.wait_for(lambda: self.notifications() == expected, 30, f"the notifications {expected}")
        except AssertionError:
            raise AssertionError(f"the notifications are {self.notifications()}, not {expected}; "
                                 f"the client said: {self.client.stderr()}") from None

    def files(self):
        """The names in the download folder, hidden ones included."""
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def contents(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def report(self):
        """The report's bytes, as the server sends them."""
        with urllib.request.urlopen(self.server.url + "documents/rapport.pdf") as answer:
            return answer.read()

    def download(self, ident, document=ACCUEIL):
        navigateur.activate(navigateur.element(ident, document=document))

    def test_a_download_link_and_an_attachment_land_numbered_with_the_servers_bytes(self):
        self.open_demo()
        for number, (ident, name) in enumerate([
            ("lien-telechargement-attribut", "rapport.pdf"),   # <a download>, shown inline otherwise
            ("lien-telechargement", "rapport (2).pdf"),         # Content-Disposition: attachment
        ], start=1):
            with self.subTest(link=ident):
                self.download(ident)
                self.wait_for_notifications([TERMINE] * number)
                self.assertIn(name, self.files())
        self.assertEqual(self.files(), ["rapport (2).pdf", "rapport.pdf"])
        for name in self.files():
            self.assertEqual(self.contents(name), self.report(), name)
        # Nothing was opened or handed to another application.
        self.assertEqual(self.user.opened_urls(), [])
        self.assertEqual(len(navigateur.document_titles()), 1)
        self.assertTrue(navigateur.document_titles()[0].startswith(ACCUEIL), "the page stayed")

    def test_two_downloads_at_once_get_two_names_and_both_are_whole(self):
        self.open_demo()
        self.download("bouton-deux-telechargements")
        self.wait_for_notifications([TERMINE, TERMINE])
        requests = [r[1] for r in self.server.requests() if r[1].startswith("/telechargements/ensemble/")]
        self.assertEqual(sorted(requests), ["/telechargements/ensemble/rapport.pdf?numero=1",
                                            "/telechargements/ensemble/rapport.pdf?numero=2"])
        self.assertEqual(self.files(), ["rapport (2).pdf", "rapport.pdf"])
        for name in self.files():
            self.assertEqual(self.contents(name), self.report(), name)

    def test_a_download_from_a_secondary_window_lands_in_the_same_folder(self):
        self.open_demo()
        self.download("lien-telechargement")
        self.wait_for_notifications([TERMINE])
        self.download("bouton-fenetre")
        navigateur.wait_for_labels(self.client.pid, ["principale", "fenetre-1"])
        self.download("lien-telechargement-fenetre", document=FENETRE)
        self.wait_for_notifications([TERMINE, TERMINE])
        self.assertEqual(self.files(), ["rapport (2).pdf", "rapport.pdf"])
        self.assertEqual(self.contents("rapport (2).pdf"), self.report())

    def test_a_download_the_server_cuts_short_is_interrupted_and_leaves_no_file(self):
        self.open_demo()
        self.download("lien-telechargement-interrompu")
        self.wait_for_notifications([INTERROMPU])
        # Neither the part that arrived nor the name it would have had.
        self.assertEqual(self.files(), [])
        # The next download takes the name the failed one left free.
        self.download("lien-telechargement")
        self.wait_for_notifications([INTERROMPU, TERMINE])
        self.assertEqual(self.files(), ["rapport.pdf"])


if __name__ == "__main__":
    support.main()
