"""Updates from start to finish with the real client: a bundle of the current version,
unpacked as a user installs it, finds a newer release on its HTTPS server, installs it and
starts again as the new version; refused releases leave the installation as it was.

The archives are those of the package tests (CTest runs those first): the current version
signed with the release key the client trusts, and the next version made by the same script.
The server's certificate comes from an authority of the test's own, which only the client
under test trusts: it runs in a private mount namespace where that authority's certificate
is mounted over the system's certificate bundle. The client's own checks stay as they are.
"""

import base64
import os
import subprocess
import threading

import menus
import mises_a_jour
import navigateur
import releases
import support
from mises_a_jour import ARCHIVE_PATH, sign, tree_digest

NEW_VERSION = releases.OTHER_VERSION
# A version that is neither the installed one nor the one offered.
OTHER_SIGNED = support.next_patch(NEW_VERSION)


def own_signature_of(run):
    """The signature package.sh made for its archive, with the key it was given."""
    with open(releases.archive_of(run) + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()



class Updates(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.authority = mises_a_jour.Authority(self.user.root)
        with open(releases.archive_of("b"), "rb") as f:
            self.new_archive = f.read()
        self.opt = os.path.join(self.user.home, ".local", "opt")
        self.bundle = releases.unpack("a", self.opt)

    def serve(self, signature=None, cut_short=False, gates=()):
        """The server offering the new version, signed for it with the release key unless
        `signature` says otherwise; the client's saved address is that server."""
        server = mises_a_jour.UpdateServer(self.authority, {}, self.new_archive, cut_short, gates)
        self.addCleanup(server.stop)
        if signature is None:
            signature = sign(self.new_archive, releases.KEY, f"version:{NEW_VERSION}", self.user.root)
        server.manifest = mises_a_jour.manifest(NEW_VERSION, server.url, signature)
        support.write_personal_choice(self.user, server.url)
        return server

    def start_installed_client(self):
        """The installed bundle's program, trusting the test's authority as a system one."""
        return self.start(mises_a_jour.trusting(self.authority, [os.path.join(self.bundle, "bin", "solvane")]))

    def wait_for_offer(self, client):
        support.wait_for_text(f"La version {NEW_VERSION} de Solvane est disponible (vous avez la version "
                              f"{releases.project_version()}).", timeout=40)
        self.assertTrue(support.windows_of(client.pid, "Mise à jour disponible"))

    def assert_untouched(self, digest):
        self.assertEqual(tree_digest(self.bundle), digest)
        self.assertEqual(os.listdir(self.opt), ["solvane"], "nothing beside the installed bundle")

    def assert_only_the_bundle_and_its_lock(self):
        self.assertEqual(sorted(os.listdir(self.opt)), [".solvane.lock", "solvane"],
                         "the old bundle is gone; only the installations' lock is left beside")

    def test_installer_maintenant_replaces_the_bundle_and_starts_the_new_version(self):
        server = self.serve()
        client = self.start_installed_client()
        self.wait_for_offer(client)
        navigateur.activate(support.dialog_button("Installer maintenant"))

        # The same process, started again from the bundle's path, is the new version.
        support.wait_for(lambda: f"Solvane-Bureau/{NEW_VERSION}" in server.user_agents("/api/bureau"), timeout=60,
                         what="the new version to check its server")
        self.assertEqual(client.process.poll(), None)
        support.wait_for_text("Serveur de mises à jour", timeout=30)
        self.assertTrue(self.wait_for_window(client))
        with open(os.path.join(self.bundle, "bin", "solvane"), "rb") as f:
            self.assertEqual(f.read(), mises_a_jour.program_in_archive(releases.archive_of("b")))
        self.assert_only_the_bundle_and_its_lock()
        # What the client set for itself at the first start is not handed to the next as the
        # user's own choice.
        with open(f"/proc/{client.pid}/environ", "rb") as f:
            environment = f.read().split(b"\0")
        for variable in ("WEBKIT_DISABLE_DMABUF_RENDERER",):
            if variable not in os.environ:
                self.assertFalse([v for v in environment if v.startswith(variable.encode() + b"=")], variable)

    def progress_bar(self):
        """The update window's progress bar as assistive technologies see it."""
        import pyatspi

        def in_update_window(node):
            parent = node.parent
            while parent is not None and parent.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
                parent = parent.parent
            return parent is not None and parent.name == "Mise à jour de Solvane"

        return support.find_accessible(lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR and in_update_window(n))

    def annuler(self):
        import pyatspi

        return support.find_accessible(lambda n: n.name == "Annuler" and n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                       and n.getState().contains(pyatspi.STATE_SHOWING))

    def progress_value(self):
        bar = self.progress_bar()
        return bar.queryValue().currentValue if bar is not None else None

    def test_a_slow_update_shows_its_progress_then_the_new_version(self):
        gates = [threading.Event(), threading.Event()]
        server = self.serve(gates=gates)
        client = self.start_installed_client()
        self.wait_for_offer(client)
        navigateur.activate(support.dialog_button("Installer maintenant"))

        support.wait_for_text(f"Téléchargement de la version {NEW_VERSION}…", timeout=30)
        self.assertTrue(support.windows_of(client.pid, "Mise à jour de Solvane"))
        total = mises_a_jour.french_size(len(self.new_archive))
        first = support.wait_for(self.progress_value, what="a first amount")
        support.wait_for_text(f" sur {total}")
        self.assertTrue(self.annuler())
        support.screenshot(os.path.join(support.BUILD_DIR, "mise_a_jour_progression.png"))
        gates[0].set()
        support.wait_for(lambda: (self.progress_value() or 0) > first, what="the amount to grow")
        gates[1].set()

        support.wait_for(lambda: f"Solvane-Bureau/{NEW_VERSION}" in server.user_agents("/api/bureau"), timeout=60,
                         what="the new version to check its server")
        support.wait_for_text("Serveur de mises à jour", timeout=30)
        with open(os.path.join(self.bundle, "bin", "solvane"), "rb") as f:
            self.assertEqual(f.read(), mises_a_jour.program_in_archive(releases.archive_of("b")))

    def test_annuler_during_the_download_leaves_the_bundle_as_it_was(self):
        digest = tree_digest(self.bundle)
        gates = [threading.Event()]
        self.addCleanup(gates[0].set)
        self.serve(gates=gates)
        client = self.start_installed_client()
        self.wait_for_offer(client)
        navigateur.activate(support.dialog_button("Installer maintenant"))
        support.wait_for(lambda: (self.progress_value() or 0) > 0, timeout=30, what="the download under way")

        navigateur.activate(support.wait_for(self.annuler, what="the Annuler button"))
        support.wait_for(lambda: not support.windows_of(client.pid, "Mise à jour de Solvane"), what="the window gone")
        self.assertIsNone(client.process.poll())
        support.wait_for_text("Serveur de mises à jour")
        self.assertFalse(support.windows_of(client.pid, "Mise à jour impossible"), "no dialog after a cancel")
        self.assert_untouched(digest)

    def test_plus_tard_leaves_everything_as_it_was(self):
        digest = tree_digest(self.bundle)
        server = self.serve()
        client = self.start_installed_client()
        self.wait_for_offer(client)
        navigateur.activate(support.dialog_button("Plus tard"))
        support.wait_for(lambda: not support.windows_of(client.pid, "Mise à jour disponible"), what="the offer gone")
        self.assertNotIn(ARCHIVE_PATH, [path for path, _ in server.requests])
        self.assertIsNone(client.process.poll())
        self.assert_untouched(digest)

    def test_releases_that_fail_their_checks_are_refused_and_the_bundle_stays(self):
        cases = [
            ("signed for another version",
             lambda: sign(self.new_archive, releases.KEY, f"version:{OTHER_SIGNED}", self.user.root), False,
             f"L'installation a échoué : The update was signed for version {OTHER_SIGNED} but the update "
             f"endpoint announced version {NEW_VERSION}."),
            ("signed with another key", lambda: own_signature_of("b"), False,
             "L'installation a échoué : The signature was created with a different key than the one provided"),
            ("cut short by the server", lambda: None, True, "L'installation a échoué : "),
        ]
        digest = tree_digest(self.bundle)
        for name, signature, cut_short, message in cases:
            with self.subTest(release=name):
                server = self.serve(signature(), cut_short)
                client = self.start_installed_client()
                try:
                    self.wait_for_offer(client)
                    navigateur.activate(support.dialog_button("Installer maintenant"))
                    support.wait_for_text(message, timeout=40)
                    self.assertTrue(support.windows_of(client.pid, "Mise à jour impossible"))
                    self.assertIn(ARCHIVE_PATH, [path for path, _ in server.requests])
                    self.assert_untouched(digest)
                finally:
                    self.stop(client)

    def test_files_laid_out_into_a_shared_prefix_are_left_alone(self):
        # The release's files merged into a ~/.local-like prefix beside other programs', as
        # `cmake --install --prefix ~/.local` would leave them: that prefix is not a bundle.
        prefix = os.path.join(self.user.home, ".local")
        unpacked = releases.unpack("a", os.path.join(self.user.root, "release"))
        subprocess.run(["cp", "-a", unpacked + "/.", prefix], check=True)
        others = {os.path.join(prefix, "bin", "gpg-agent"): b"another program",
                  os.path.join(prefix, "share", "keyrings", "login.keyring"): b"the user's secrets"}
        for path, content in others.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        before = {}
        for folder, _, files in os.walk(prefix):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    before[os.path.join(folder, name)] = f.read()

        server = self.serve()
        client = self.start(mises_a_jour.trusting(self.authority, [os.path.join(prefix, "bin", "solvane")]))
        # Told, never offered: this copy cannot replace itself.
        support.wait_for_text(f"La version {NEW_VERSION} de Solvane est disponible. Cette copie de Solvane ne peut pas "
                              "se mettre à jour elle-même : installez la nouvelle version de la façon dont celle-ci "
                              "a été installée.", timeout=40)
        self.assertTrue(support.windows_of(client.pid, "Mise à jour disponible"))
        self.assertFalse([n for n in support.accessible_texts() if n == "Installer maintenant"])
        self.assertNotIn(ARCHIVE_PATH, [path for path, _ in server.requests], "nothing downloaded")
        for path, content in before.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content, path)
        self.assertFalse([n for n in os.listdir(self.user.home) if n.startswith(".local") and n != ".local"],
                         "nothing beside the prefix")

    def test_an_http_server_is_refused_for_updates_and_said_so_only_when_asked(self):
        self.open_demo()
        menus.choose("Rechercher les mises à jour…")
        support.wait_for_text("Le serveur n'a pas pu être interrogé : The configured updater endpoint must use a "
                              "secure protocol like `https`.")
        # The automatic check made at start-up said nothing: this is the only dialog.
        self.assertEqual(len(support.windows_of(self.client.pid, "Mise à jour impossible")), 1)
        self.assertFalse([r for r in self.server.requests() if "mise-a-jour" in r[1]])


if __name__ == "__main__":
    support.main()
