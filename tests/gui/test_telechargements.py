"""Downloads with the real client, the demonstration server and python3-dbusmock's
notification daemon: every download lands in the user's declared XDG download folder
under a name that replaces nothing, whole or not at all, and is announced."""

import http.server
import os
import signal
import subprocess
import threading
import urllib.request

import navigateur
import servers
import support
from textes import INTERROMPU, TERMINE

ACCUEIL = "Accueil – Solvane"
FENETRE = "Fenêtre secondaire – Solvane"
EXFAT_VOLUME = os.path.join(support.BUILD_DIR, "framework", "tests", "exfat_volume")


def exfat_volume(test):
    """Where an exFAT volume (neither an exclusive rename nor links, as FAT sticks and many
    shares) is mounted until `test` ends, or why this machine cannot mount one (it takes
    root, /dev/fuse and loop devices) as an exception."""
    volume = subprocess.Popen([EXFAT_VOLUME], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    test.addCleanup(volume.wait, 60)
    test.addCleanup(volume.stdout.close)
    test.addCleanup(volume.stdin.close)  # the volume goes
    root = volume.stdout.readline().rstrip("\n")
    if not root.startswith("/"):
        raise RuntimeError(root or "the exFAT volume program said nothing")
    return root


class SlowServer:
    """A Solvane server of the test's own whose page links a large file sent as over a slow
    line: in len(gates) + 1 pieces, each after the test has opened the gate before it
    (threading.Event); and a small file sent at once."""

    PAGE = """<!doctype html><html lang="fr"><meta charset="utf-8"><title>Fichiers</title>
<h1>Fichiers</h1><p><a id="gros" href="/gros.bin">Le gros fichier</a></p>
<p><a id="petit" href="/petit.txt">Le petit fichier</a></p></html>"""

    def __init__(self, size, gates):
        self.body = bytes(i % 251 for i in range(size))
        self.gates = gates
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/gros.bin":
                    self.head(len(outer.body), "application/octet-stream", "gros.bin")
                    self.trickle()
                    return
                body, kind, attachment = {
                    "/api/bureau": (b'{"logiciel": "solvane"}', "application/json", None),
                    "/petit.txt": (b"petit", "text/plain", "petit.txt"),
                }.get(self.path, (outer.PAGE.encode(), "text/html; charset=utf-8", None))
                self.head(len(body), kind, attachment)
                self.wfile.write(body)

            def trickle(self):
                piece = len(outer.body) // (len(outer.gates) + 1)
                try:
                    for i in range(len(outer.gates) + 1):
                        if i > 0 and not outer.gates[i - 1].wait(90):
                            return  # the test went away
                        end = len(outer.body) if i == len(outer.gates) else (i + 1) * piece
                        self.wfile.write(outer.body[i * piece:end])
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True  # the client stopped it

            def head(self, length, kind, attachment=None):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(length))
                if attachment:
                    self.send_header("Content-Disposition", f'attachment; filename="{attachment}"')
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = servers.serve_http(Handler)
        self.url = servers.root_address(self.server)

    def stop(self):
        for gate in self.gates:
            gate.set()
        self.server.shutdown()
        self.server.server_close()


def download_line(name):
    """The progress bar of the download line `name`, while it is on screen."""
    import pyatspi

    return support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR and n.name == name
                                   and n.getState().contains(pyatspi.STATE_SHOWING))


def annuler():
    import pyatspi

    return support.find_accessible(lambda n: n.name == "Annuler" and n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                   and n.getState().contains(pyatspi.STATE_SHOWING))


def line_value(name):
    bar = download_line(name)
    return bar.queryValue().currentValue if bar is not None else None


class Telechargements(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        # The folder the user declares (GLib reads it from user-dirs.dirs); the client makes it.
        self.folder = os.path.join(self.user.home, "Téléchargements")
        with open(os.path.join(self.user.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        self.start_notification_daemon()

    def tearDown(self):
        # Nothing ever goes to the fallback folder when a download folder is declared.
        self.assertEqual(os.listdir(os.path.join(self.user.home, "Downloads")), [])
        super().tearDown()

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

    def open_slow_server(self, gates):
        self.slow = SlowServer(3_000_000, gates)
        self.addCleanup(self.slow.stop)
        support.write_personal_choice(self.user, self.slow.url)
        self.client = self.start_client()
        navigateur.heading("Fichiers", timeout=30)
        return navigateur.wait_for_labels(self.client.pid, ["principale"])["principale"]

    def test_a_slow_download_shows_its_line_with_growing_progress_then_the_notification(self):
        gates = [threading.Event(), threading.Event()]
        self.open_slow_server(gates)
        self.download("gros", document="Fichiers")
        first = support.wait_for(lambda: line_value("gros.bin"), 20, "the download's line with some progress")
        support.wait_for_text("1,0 Mo sur 3,0 Mo")
        self.assertTrue(annuler())
        support.screenshot(os.path.join(support.BUILD_DIR, "telechargement.png"))
        gates[0].set()
        support.wait_for(lambda: (line_value("gros.bin") or 0) > first, what="the progress to grow")
        gates[1].set()
        self.wait_for_notifications([TERMINE])
        support.wait_for(lambda: download_line("gros.bin") is None, what="the line gone")
        self.assertEqual(self.files(), ["gros.bin"])
        self.assertEqual(self.contents("gros.bin"), self.slow.body)

    def test_annuler_on_a_download_line_leaves_nothing_and_no_notification(self):
        gates = [threading.Event()]
        self.open_slow_server(gates)
        self.download("gros", document="Fichiers")
        support.wait_for(lambda: line_value("gros.bin"), 20, "the download's line with some progress")
        navigateur.activate(support.wait_for(annuler, what="the line's Annuler button"))
        support.wait_for(lambda: download_line("gros.bin") is None, what="the line gone")
        support.wait_for(lambda: self.files() == [], what="nothing left in the folder")
        # A later download's notification comes alone: the stopped one announced nothing.
        self.download("petit", document="Fichiers")
        self.wait_for_notifications([TERMINE])
        self.assertEqual(self.files(), ["petit.txt"])


BYTES = "contenu téléchargé\n".encode() * 4096
LINKS = """<!doctype html><html lang="fr"><meta charset="utf-8"><title>Fichiers</title>
<p>Page des fichiers</p>
<p><a id="cache" href="/fichiers/cache">Un fichier caché</a></p>
<p><a id="rapport" href="/fichiers/rapport">Le rapport</a></p>
<p><a id="lent" href="/fichiers/lent">Le rapport, lentement</a></p>
</html>"""


class FilesServer(servers.PageHandler):
    """Attachments whose names the server chooses; /fichiers/lent sends half its bytes,
    then waits for `release` (set when the test ends)."""

    halfway = threading.Event()
    release = threading.Event()
    names = {"/fichiers/cache": ".xsessionrc", "/fichiers/rapport": "rapport.pdf", "/fichiers/lent": "rapport.pdf"}

    def do_GET(self):
        if self.path == "/api/bureau":
            return self.answer(servers.CHECK_ANSWER, "application/json")
        name = self.names.get(self.path)
        if name is None:
            return self.answer(LINKS.encode(), "text/html; charset=utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.send_header("Content-Length", str(len(BYTES)))
        self.end_headers()
        if self.path == "/fichiers/lent":
            self.wfile.write(BYTES[: len(BYTES) // 2])
            self.wfile.flush()
            FilesServer.halfway.set()
            FilesServer.release.wait(60)
            self.wfile.write(BYTES[len(BYTES) // 2:])
        else:
            self.wfile.write(BYTES)


class DossierDesTelechargements(Telechargements):
    """Where the server's files may land, on real folders: a table of user folders and of
    what already stands in them, each case with its own client."""

    def setUp(self):
        support.GuiTestCase.setUp(self)
        FilesServer.halfway.clear()
        FilesServer.release.clear()
        address = self.start_page_server(FilesServer)
        self.addCleanup(FilesServer.release.set)
        self.start_notification_daemon()
        support.write_personal_choice(self.user, address)
        # The system's temporary folder as the client sees it: nothing may land there.
        self.temporary = os.path.join(self.user.root, "tmp")
        os.makedirs(self.temporary)

    def tearDown(self):
        support.GuiTestCase.tearDown(self)

    def declare(self, folder):
        with open(os.path.join(self.user.config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{folder}"\n')

    def home_entries(self):
        """The home folder's names, less the programs' logs the tests keep there."""
        return sorted(n for n in os.listdir(self.user.home) if not n.startswith("output"))

    def client_on_the_files_page(self):
        self.client = self.start_client(TMPDIR=self.temporary)
        support.wait_for_text("Page des fichiers", timeout=30)
        return self.client

    def test_the_servers_files_land_in_the_downloads_folder_and_nowhere_else(self):
        downloads = os.path.join(self.user.home, "Downloads")
        try:
            exfat = os.path.join(exfat_volume(self), "Téléchargements")
            no_exfat = None
        except RuntimeError as e:
            exfat, no_exfat = None, str(e)
        cases = [
            # (what, declared folder, made before the client starts, link, expected
            #  notification, expected names in `folder` afterwards, folder)
            # Regression: "$HOME/" (the Downloads folder switched off) sent the server's
            # files among the user's own, a leading dot lost or not.
            ("the home folder declared", "$HOME/", lambda: None, "cache", TERMINE, downloads),
            ("a folder that cannot be made", "$HOME/occupe/Téléchargements",
             lambda: open(os.path.join(self.user.home, "occupe"), "w").close(), "rapport", INTERROMPU, None),
            # Regression: a link at the name, leading nowhere or to itself, failed the
            # download instead of counting as taken.
            ("a broken link at the name", "$HOME/Downloads",
             lambda: os.symlink(os.path.join(self.user.root, "absent"), os.path.join(downloads, "rapport.pdf")),
             "rapport", TERMINE, downloads),
            ("a loop of links at the name", "$HOME/Downloads",
             lambda: os.symlink(os.path.join(downloads, "rapport.pdf"), os.path.join(downloads, "rapport.pdf")),
             "rapport", TERMINE, downloads),
            # Regression: a file system that can neither rename without replacing nor link
            # interrupted every download.
            ("a folder on exFAT", exfat, lambda: os.makedirs(exfat), "rapport", TERMINE, exfat),
        ]
        for what, declared, prepare, link, notification, folder in cases:
            with self.subTest(case=what):
                if declared is None:
                    if os.environ.get("CI") == "true":
                        self.fail(f"{no_exfat}, and CI runs this case")
                    self.skipTest(no_exfat)
                for name in os.listdir(downloads):
                    os.unlink(os.path.join(downloads, name))
                self.reset_notifications()
                self.declare(declared)
                prepare()
                before_home = self.home_entries()
                before_folder = sorted(os.listdir(folder)) if folder else []
                client = self.client_on_the_files_page()
                self.download(link, document="Fichiers")
                self.wait_for_notifications([notification])
                self.stop(client)
                self.assertEqual(self.home_entries(), before_home, "nothing new in the home folder")
                self.assertEqual(os.listdir(self.temporary), [], "nothing in the temporary folder")
                if folder:
                    new = sorted(set(os.listdir(folder)) - set(before_folder))
                    self.assertEqual(len(new), 1, new)
                    self.assertFalse(new[0].endswith(".part"), new)
                    with open(os.path.join(folder, new[0]), "rb") as f:
                        self.assertEqual(f.read(), BYTES)
                    for kept in before_folder:  # a link that stood there is still a link
                        self.assertTrue(os.path.islink(os.path.join(folder, kept)), kept)

    def test_a_download_killed_midway_leaves_no_file_and_its_part_goes_at_the_next_start(self):
        downloads = os.path.join(self.user.home, "Downloads")
        self.declare("$HOME/Downloads")
        client = self.client_on_the_files_page()
        self.download("lent", document="Fichiers")
        self.assertTrue(FilesServer.halfway.wait(30), "the server sent half the file")
        part = support.wait_for(lambda: [n for n in os.listdir(downloads) if n.endswith(".part")], 15,
                                "the temporary file")
        # The whole client at once, as a power cut would: its web engine's processes get no
        # chance to clean up after it either.
        tree = [client.pid] + support.descendants(client.pid)
        for pid in tree:
            os.kill(pid, signal.SIGSTOP)
        for pid in tree:
            os.kill(pid, signal.SIGKILL)
        client.wait()
        self.programs.remove(client)
        support.wait_for_name_released()
        # Regression: the name was held by an empty file, left behind as if it were the file.
        # Only hidden temporary files are there: the client's, and the web engine's beside it.
        left = os.listdir(downloads)
        self.assertIn(part[0], left)
        self.assertTrue(all(n.startswith(part[0]) for n in left), left)
        # Another program's file of the same shape stays.
        with open(os.path.join(downloads, ".autre-0123456789ab.part"), "w") as f:
            f.write("à garder")
        self.client_on_the_files_page()
        support.wait_for(lambda: os.listdir(downloads) == [".autre-0123456789ab.part"], 15,
                         f"the leftover temporary file removed, not {os.listdir(downloads)}")

    def reset_notifications(self):
        from gi.repository import Gio

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.DBus.Mock", "ClearCalls", None, None, Gio.DBusCallFlags.NONE, 5000, None)


if __name__ == "__main__":
    support.main()
