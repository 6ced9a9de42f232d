"""The Debian package as an organisation gets it. scripts/package.sh --deb runs twice into the
package tests' Release folder (build/package/release); the package it made is then read and
checked by lintian and, as root on the test machine, installed with apt-get, run, started
from its desktop entry, told of an update that it leaves to the package manager, and purged.

  test_paquet_debian.py Construction  makes the package twice (CTest runs it first)
  test_paquet_debian.py Contenu       lintian, the files, the control fields
  test_paquet_debian.py Installation  apt-get install, run, an update offer, apt-get purge
"""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tarfile
import tempfile
import unittest

import mises_a_jour
import releases
import support

DEB_DIR = os.path.join(releases.PACKAGE_DIR, "deb")
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def built(key):
    """A value of the Release build's built-in configuration."""
    with open(os.path.join(releases.RELEASE_BUILD, "config", "application.json")) as f:
        return json.load(f)[key]


def deb_version():
    with open(os.path.join(releases.RELEASE_BUILD, "CMakeCache.txt")) as f:
        return re.search(r"^SOLVANE_DEB_VERSION:INTERNAL=(.*)$", f.read(), re.M).group(1)


def package_of(run):
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
    return os.path.join(DEB_DIR, run, f"{built('packageName')}_{deb_version()}_{architecture}.deb")


def contents(deb):
    """(mode, owner, time, path, link target) of every entry of the package's data."""
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tempfile.NamedTemporaryFile() as f:
        f.write(listing)
        f.flush()
        with tarfile.open(f.name) as data:
            return [(m.mode, (m.uid, m.gid), m.mtime, m.name.removeprefix("./"), m.linkname if m.issym() else None,
                     m.isdir()) for m in data.getmembers()]


def control(deb, field):
    return subprocess.run(["dpkg-deb", "--field", deb, field], capture_output=True, text=True,
                          check=True).stdout.strip()


def newer_version():
    """A version after the build's own, whatever it is."""
    return f"{int(releases.project_version().split('.')[0]) + 1}.0.0"


class Construction(unittest.TestCase):
    def test_made_the_same_twice(self):
        for run in ("a", "b"):
            shutil.rmtree(os.path.join(DEB_DIR, run), ignore_errors=True)
        refused = releases.package(os.path.join(DEB_DIR, "a"), "--deb", "--base-url", releases.BASE_URL)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        for run in ("a", "b"):
            result = releases.package(os.path.join(DEB_DIR, run), "--deb")
            self.assertEqual(result.returncode, 0, f"run {run}:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
            print(result.stdout[result.stdout.find("Version "):])
        self.assertEqual(os.listdir(os.path.join(DEB_DIR, "a")), [os.path.basename(package_of("a"))])
        digests = []
        for run in ("a", "b"):
            with open(package_of(run), "rb") as f:
                digests.append(hashlib.sha256(f.read()).hexdigest())
        self.assertEqual(digests[0], digests[1], "the package differs between two runs")


class Contenu(unittest.TestCase):
    def test_lintian_finds_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--tag-display-limit", "0", "--display-level", ">=warning",
                                 "--fail-on", "error,warning", package_of("a")], capture_output=True, text=True)
        print(result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse([line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)])

    def test_the_files_under_usr_owned_by_root_at_the_commit_time(self):
        name, identifier = built("packageName"), built("identifier")
        entries = contents(package_of("a"))
        files = {path: (mode, link) for mode, _, _, path, link, folder in entries if not folder}
        self.assertEqual(sorted(files), sorted([
            f"usr/bin/{name}",
            f"usr/lib/{name}/{name}",
            f"usr/share/applications/{identifier}.desktop",
            f"usr/share/metainfo/{identifier}.metainfo.xml",
            f"usr/share/icons/hicolor/32x32/apps/{identifier}.png",
            f"usr/share/icons/hicolor/128x128/apps/{identifier}.png",
            f"usr/share/icons/hicolor/256x256/apps/{identifier}.png",
            f"usr/share/icons/hicolor/scalable/apps/{identifier}.svg",
            f"usr/share/man/man1/{name}.1.gz",
            f"usr/share/doc/{name}/copyright",
            f"usr/share/doc/{name}/changelog.gz",
        ]))
        self.assertEqual(files[f"usr/bin/{name}"][1], f"../lib/{name}/{name}")
        self.assertEqual(files[f"usr/lib/{name}/{name}"][0], 0o755)
        epoch = releases.commit_time()
        for mode, owner, mtime, path, link, folder in entries:
            self.assertEqual((owner, mtime), ((0, 0), epoch), path)
            if not link:
                self.assertEqual(mode, 0o755 if folder or path == f"usr/lib/{name}/{name}" else 0o644, path)

        unpacked = tempfile.mkdtemp(prefix="deb")
        self.addCleanup(shutil.rmtree, unpacked, ignore_errors=True)
        subprocess.run(["dpkg-deb", "--extract", package_of("a"), unpacked], check=True)
        with open(os.path.join(unpacked, "usr", "lib", name, name), "rb") as f:
            program = f.read()
        # The build made for the package leaves updates to the package manager.
        self.assertIn(b'"updatesInstalledBy": "packageManager"', program)
        self.assertIn(f'"version": "{releases.project_version()}"'.encode(), program)
        self.assertEqual(releases.validate_desktop_entry(
            os.path.join(unpacked, "usr", "share", "applications", f"{identifier}.desktop")), (0, []))
        metainfo = os.path.join(unpacked, "usr", "share", "metainfo", f"{identifier}.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        manual = subprocess.run(["zcat", os.path.join(unpacked, "usr", "share", "man", "man1", f"{name}.1.gz")],
                                capture_output=True, text=True, check=True).stdout
        self.assertIn(f"/etc/xdg/{identifier}/configuration.json", manual)

    def test_the_control_fields(self):
        deb = package_of("a")
        self.assertEqual(control(deb, "Package"), built("packageName"))
        self.assertEqual(control(deb, "Version"), deb_version())
        self.assertEqual(deb_version(), releases.project_version())
        depends = [d.strip().split(" ")[0] for d in control(deb, "Depends").split(",")]
        # From the libraries the program links to, and what it runs.
        for package in ("libc6", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libsodium23", "libarchive13",
                        "bubblewrap", "xdg-dbus-proxy", "libgl1-mesa-dri"):
            self.assertIn(package, depends)
        # French spell checking, and OpenSSL's PKCS#11 engine for a smart card in the server check.
        self.assertEqual(control(deb, "Recommends"), "hunspell-fr, libengine-pkcs11-openssl")


class Installation(support.GuiTestCase):
    """Installs the package on the test machine: needs root, as the continuous integration
    runs it, and purges it again whatever happens."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("apt-get install needs root")
        super().setUp()
        self.name = built("packageName")
        self.identifier = built("identifier")
        self.program = f"/usr/lib/{self.name}/{self.name}"

    def status(self):
        return subprocess.run(["dpkg-query", "--show", "--showformat", "${db:Status-Status}", self.name],
                              capture_output=True, text=True).stdout

    def purge(self):
        if self.status() not in ("", "not-installed"):
            return subprocess.run(["apt-get", "purge", "--yes", self.name], env=APT_ENV, capture_output=True, text=True)
        return None

    def window_of_the_package(self):
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Solvane$"],
                                     capture_output=True, text=True).stdout.split():
            pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
            if pid and os.path.realpath(f"/proc/{pid}/exe") == self.program:
                return int(window), int(pid)
        return None

    def test_installed_run_told_of_an_update_and_purged(self):
        deb = package_of("a")
        paths = [("/" + path, folder) for _, _, _, path, _, folder in contents(deb)]
        self.assertIsNone(self.purge(), "the package was left installed by an earlier run")
        self.addCleanup(self.purge)

        installed = subprocess.run(["apt-get", "install", "--yes", deb], env=APT_ENV, capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertEqual(self.status(), "installed")
        self.assertEqual(shutil.which(self.name, path="/usr/bin"), f"/usr/bin/{self.name}")

        # Started by its name, from /usr/bin.
        client = self.start([self.name])
        self.wait_for_window(client)
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        self.assertEqual(os.path.realpath(f"/proc/{client.pid}/exe"), self.program)
        self.stop(client)

        # Started from its desktop entry, as a desktop starts it.
        # (The program keeps gtk-launch's output: captured, it would hold the test until it ends.)
        launched = subprocess.run(["gtk-launch", self.identifier], env=self.user.env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.assertEqual(launched.returncode, 0)
        _, pid = support.wait_for(self.window_of_the_package, 30, "a window of the package's program")
        self.addCleanup(lambda: os.path.exists(f"/proc/{pid}") and os.kill(pid, signal.SIGTERM))
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        os.kill(pid, signal.SIGTERM)
        support.wait_for_name_released()

        # A newer version on its HTTPS server is told, and left to the package manager.
        authority = mises_a_jour.Authority(self.user.root)
        server = mises_a_jour.UpdateServer(authority, {}, b"never asked for")
        self.addCleanup(server.stop)
        server.manifest = mises_a_jour.manifest(newer_version(), server.url, "dW51c2Vk")
        support.write_personal_choice(self.user, server.url)
        client = self.start(mises_a_jour.trusting(authority, [self.name]))
        support.wait_for_text(f"La version {newer_version()} de Solvane est disponible. Elle sera installée par le "
                              "gestionnaire de paquets de votre ordinateur.", timeout=40)
        offer = support.windows_of(client.pid, "Mise à jour disponible")
        self.assertTrue(offer)
        os.makedirs(os.path.join(support.BUILD_DIR, "screenshots"), exist_ok=True)
        support.screenshot_when_drawn(os.path.join(support.BUILD_DIR, "screenshots", "paquet-debian-offre.png"), offer[0])
        from navigateur import activate

        activate(support.dialog_button("OK"))
        support.wait_for(lambda: not support.windows_of(client.pid, "Mise à jour disponible"), what="the offer gone")
        support.wait_for_text("Serveur de mises à jour")
        self.assertIsNone(client.process.poll())
        self.assertEqual([path for path, _ in server.requests if "mise-a-jour" in path],
                         [f"/api/bureau/mise-a-jour/linux/x86_64/tar.gz/{releases.project_version()}"])
        self.assertNotIn(mises_a_jour.ARCHIVE_PATH, [path for path, _ in server.requests])
        verified = subprocess.run(["dpkg", "--verify", self.name], capture_output=True, text=True)
        self.assertEqual((verified.returncode, verified.stdout, verified.stderr), (0, "", ""))
        self.assertEqual(os.listdir(os.path.dirname(self.program)), [self.name])
        self.stop(client)

        purged = self.purge()
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertEqual(self.status(), "")
        # Folders shared with other packages (/usr/share/icons/…) stay; the package's own go.
        left = [path for path, folder in paths
                if os.path.lexists(path) and (not folder or self.name in path.split("/"))]
        self.assertEqual(left, [])


if __name__ == "__main__":
    import sys

    suites = {c.__name__: c for c in (Construction, Contenu, Installation)}
    if len(sys.argv) == 2 and sys.argv[1] in suites:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(suites[sys.argv[1]])
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
    sys.exit(f"usage: {sys.argv[0]} {'|'.join(suites)}")
