"""The release as the updater and a user get it. scripts/package.sh runs three times into
one Release build folder of its own (build/package/release, kept between test runs so that
a run rebuilds only what changed); its archives are then read, unpacked, run under Xvfb and
registered with the desktop of a temporary user.

  test_package.py Release    makes the archives (CTest runs it first: the others need them)
  test_package.py Archive    layout, owners and times, validators, signature and manifest
  test_package.py Bundle     the unpacked bundle runs and states its version everywhere
  test_package.py Register   the registered desktop entry starts the bundle; --remove
"""

import base64
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tarfile
import tempfile
import time
import unittest

import support
from releases import (BASE_URL, DEVELOPMENT_KEY, KEY, OTHER_VERSION, PACKAGE_DIR, RUNS, archive_of, commit_time, package,
                      project_version, unpack, validate_desktop_entry, version_of)

CHECK_RELEASE = os.path.join(support.BUILD_DIR, "tests", "check_release")
IDENTIFIER = support.identifier()

BUNDLE_LAYOUT = [
    "solvane/",
    "solvane/bin/",
    "solvane/bin/solvane",
    "solvane/bin/solvane-register",
    "solvane/libexec/",
    "solvane/libexec/solvane-installation",
    "solvane/share/",
    f"solvane/share/{IDENTIFIER}/",
    f"solvane/share/{IDENTIFIER}/files",
    "solvane/share/applications/",
    f"solvane/share/applications/{IDENTIFIER}.desktop",
    "solvane/share/icons/",
    "solvane/share/icons/hicolor/",
    "solvane/share/icons/hicolor/128x128/",
    "solvane/share/icons/hicolor/128x128/apps/",
    f"solvane/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
    "solvane/share/icons/hicolor/256x256/",
    "solvane/share/icons/hicolor/256x256/apps/",
    f"solvane/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
    "solvane/share/icons/hicolor/32x32/",
    "solvane/share/icons/hicolor/32x32/apps/",
    f"solvane/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
    "solvane/share/icons/hicolor/scalable/",
    "solvane/share/icons/hicolor/scalable/apps/",
    f"solvane/share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg",
    "solvane/share/metainfo/",
    f"solvane/share/metainfo/{IDENTIFIER}.metainfo.xml",
]


def built_in_public_key(executable):
    """The updater's key as the executable carries it in its built-in configuration."""
    with open(executable, "rb") as f:
        found = re.findall(rb'"pubkey": "([A-Za-z0-9+/=]+)"', f.read())
    assert len(found) == 1, f"{len(found)} built-in keys in {executable}"
    return found[0].decode()


def public_key_of(secret_key):
    with open(secret_key.replace(".key", ".pub"), "rb") as f:
        return base64.b64encode(f.read()).decode()


def desktop_entry(path):
    with open(path) as f:
        return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line and not line.startswith("#"))


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


class Release(unittest.TestCase):
    def test_three_runs_of_the_script(self):
        for run in (*RUNS, "sans-cle"):
            shutil.rmtree(os.path.join(PACKAGE_DIR, run), ignore_errors=True)
        os.makedirs(os.path.dirname(KEY), exist_ok=True)
        if not os.path.exists(KEY):
            subprocess.run(["minisign", "-G", "-W", "-p", KEY.replace(".key", ".pub"), "-s", KEY], check=True,
                           capture_output=True)

        refused = package(os.path.join(PACKAGE_DIR, "sans-cle"), "--base-url", BASE_URL)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("no signing key", refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(PACKAGE_DIR, "sans-cle")), "nothing is made without a key")

        for run, arguments in RUNS.items():
            started = time.monotonic()
            result = package(os.path.join(PACKAGE_DIR, run), *arguments)
            self.assertEqual(result.returncode, 0, f"run {run}:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
            print(f"run {run}: {time.monotonic() - started:.0f} s")
            print(result.stdout[result.stdout.find("Version "):])
            signer = DEVELOPMENT_KEY if "--development-key" in arguments else KEY
            self.assertIn(f"Version {version_of(run)}, signed with {signer} (minisign key ", result.stdout)

        made = sorted(os.listdir(os.path.join(PACKAGE_DIR, "a")))
        self.assertEqual(made, sorted([os.path.basename(archive_of("a")), os.path.basename(archive_of("a")) + ".minisig",
                                       "latest.json"]))
        self.assertEqual(sorted(os.listdir(os.path.join(PACKAGE_DIR, "c"))), made)
        for name in made:
            with open(os.path.join(PACKAGE_DIR, "a", name), "rb") as a, open(os.path.join(PACKAGE_DIR, "c", name), "rb") as c:
                self.assertEqual(hashlib.sha256(a.read()).hexdigest(), hashlib.sha256(c.read()).hexdigest(),
                                 f"{name} differs between two runs")


class Archive(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="archive")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def test_one_sorted_bundle_folder_owned_by_root_at_the_commit_time(self):
        epoch = commit_time()
        with open(archive_of("a"), "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:3], b"\x1f\x8b\x08", "gzip")
        self.assertEqual(header[3] & 0x08, 0, "no file name in the gzip header")
        self.assertEqual(header[4:8], b"\0\0\0\0", "no time in the gzip header")

        with tarfile.open(archive_of("a")) as archive:
            members = archive.getmembers()
        names = [m.name + ("/" if m.isdir() else "") for m in members]
        self.assertEqual(sorted(names), sorted(BUNDLE_LAYOUT))
        self.assertEqual(names[0], "solvane/", "the bundle folder is the single top-level entry")
        siblings = {}
        for name in names:
            siblings.setdefault(os.path.dirname(name.rstrip("/")), []).append(name)
        for parent, children in siblings.items():
            self.assertEqual(children, sorted(children), f"entries of {parent or 'the top'} in order")
        for m in members:
            self.assertEqual((m.uid, m.gid, m.mtime), (0, 0, epoch), m.name)
            executable = m.isdir() or m.name.startswith(("solvane/bin/", "solvane/libexec/"))
            self.assertEqual(m.mode, 0o755 if executable else 0o644, m.name)
            self.assertTrue(m.isdir() or m.isfile(), f"{m.name}: no links or special files")
        # The bundle knows itself: its list names every other file of it, with its digest.
        list_name = f"solvane/share/{IDENTIFIER}/files"
        with tarfile.open(archive_of("a")) as archive:
            listed = archive.extractfile(list_name).read().decode()
            expected = "".join(f"{hashlib.sha256(archive.extractfile(m).read()).hexdigest()}  {m.name[len('solvane/'):]}\n"
                               for m in sorted(members, key=lambda m: m.name) if m.isfile() and m.name != list_name)
        self.assertEqual(listed, expected)
        print(f"{os.path.basename(archive_of('a'))}: {os.path.getsize(archive_of('a'))} bytes")

    def test_the_desktop_entry_metainfo_and_icons(self):
        bundle = unpack("a", self.folder)
        entry_path = os.path.join(bundle, "share", "applications", f"{IDENTIFIER}.desktop")
        status, problems = validate_desktop_entry(entry_path)
        self.assertEqual((status, problems), (0, []))
        entry = desktop_entry(entry_path)
        for key, value in {"Type": "Application", "Name": "Solvane", "Comment": "Solvane : application de bureau",
                           "Icon": IDENTIFIER, "StartupWMClass": IDENTIFIER, "Categories": "Network;Office;",
                           "SingleMainWindow": "true", "Terminal": "false"}.items():
            self.assertEqual(entry.get(key), value, key)

        metainfo = os.path.join(bundle, "share", "metainfo", f"{IDENTIFIER}.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(metainfo) as f:
            self.assertIn(f'<release version="{project_version()}" date="{time.strftime("%Y-%m-%d", time.gmtime(commit_time()))}"/>',
                          f.read())

        for size in (32, 128, 256):
            icon = os.path.join(bundle, "share", "icons", "hicolor", f"{size}x{size}", "apps", f"{IDENTIFIER}.png")
            self.assertEqual(png_size(icon), (size, size))

    def test_signatures_verify_against_the_key_built_into_each_client(self):
        for run, signer in (("a", KEY), ("b", DEVELOPMENT_KEY)):
            with self.subTest(run=run):
                bundle = unpack(run, os.path.join(self.folder, run))
                key = built_in_public_key(os.path.join(bundle, "bin", "solvane"))
                self.assertEqual(key, public_key_of(signer), "the client trusts the key that signed")
                key_line = base64.b64decode(key).decode().splitlines()[1]
                archive = archive_of(run)

                verified = subprocess.run(["minisign", "-V", "-P", key_line, "-m", archive, "-x", archive + ".minisig"],
                                          capture_output=True, text=True)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                comment = re.search(r"^Trusted comment: (.*)$", verified.stdout, re.M).group(1)
                self.assertIn(f"version:{version_of(run)}", comment.split("\t"))

                # One byte changed, and neither minisign nor the updater accepts it.
                damaged = os.path.join(self.folder, f"{run}-damaged.tar.gz")
                with open(archive, "rb") as f:
                    data = bytearray(f.read())
                data[len(data) // 2] ^= 0x01
                with open(damaged, "wb") as f:
                    f.write(data)
                refused = subprocess.run(["minisign", "-V", "-P", key_line, "-m", damaged, "-x", archive + ".minisig"],
                                         capture_output=True, text=True)
                self.assertNotEqual(refused.returncode, 0)

                manifest = os.path.join(os.path.dirname(archive), "latest.json")
                read = subprocess.run([CHECK_RELEASE, manifest, archive, key], capture_output=True, text=True)
                self.assertEqual(read.returncode, 0, read.stdout + read.stderr)
                release = json.loads(read.stdout)
                with open(archive + ".minisig", "rb") as f:
                    signature = base64.b64encode(f.read()).decode()
                self.assertEqual(release["keys"][0], "linux-x86_64-tar.gz")
                self.assertEqual(release["version"], version_of(run))
                self.assertEqual(release["url"], f"{BASE_URL}/{os.path.basename(archive)}")
                self.assertEqual(release["signature"], signature)
                self.assertEqual(release["pub_date"], time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(commit_time())))
                self.assertIs(release["verified"], True)

                read = subprocess.run([CHECK_RELEASE, manifest, damaged, key], capture_output=True, text=True)
                self.assertNotEqual(read.returncode, 0)
                self.assertEqual(json.loads(read.stdout)["verified"], "The signature verification failed")

        other_key = public_key_of(DEVELOPMENT_KEY)
        read = subprocess.run([CHECK_RELEASE, os.path.join(PACKAGE_DIR, "a", "latest.json"), archive_of("a"), other_key],
                              capture_output=True, text=True)
        self.assertEqual(json.loads(read.stdout)["verified"],
                         "The signature was created with a different key than the one provided")


class Bundle(support.GuiTestCase):
    def test_the_unpacked_bundle_runs_and_ignores_settings_from_the_environment(self):
        bundle = unpack("a", os.path.join(self.user.root, "mes applications"))
        # A workstation file where XDG_CONFIG_DIRS points would impose a server: the client
        # reads only its fixed path, so the first-launch form shows.
        elsewhere = os.path.join(self.user.root, "xdg")
        os.makedirs(os.path.join(elsewhere, IDENTIFIER))
        with open(os.path.join(elsewhere, IDENTIFIER, "configuration.json"), "w") as f:
            json.dump({"serveur": f"http://127.0.0.1:{support.free_port()}", "verrouillerServeur": True}, f)

        client = self.start([os.path.join(bundle, "bin", "solvane")], XDG_CONFIG_DIRS=elsewhere)
        window = self.wait_for_window(client)
        support.wait_for_text(f"Version {project_version()}")
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        self.assertEqual(os.path.realpath(f"/proc/{client.pid}/exe"), os.path.join(bundle, "bin", "solvane"))

        wm_class = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True, text=True).stdout
        self.assertEqual(wm_class.strip(), f'WM_CLASS(STRING) = "solvane", "{IDENTIFIER}"')
        self.assertEqual(self.window_icon(window), self.rgba(os.path.join(
            bundle, "share", "icons", "hicolor", "32x32", "apps", f"{IDENTIFIER}.png")))

        os.makedirs(os.path.join(support.BUILD_DIR, "screenshots"), exist_ok=True)
        support.screenshot_when_drawn(os.path.join(support.BUILD_DIR, "screenshots", "paquet-premier.png"), window)

    def test_another_version_states_it_on_the_page_and_to_the_server(self):
        bundle = unpack("b", os.path.join(self.user.root, "autre version"))
        server = self.start_demo_server()
        client = self.start([os.path.join(bundle, "bin", "solvane")])
        window = self.wait_for_window(client)
        support.wait_for_text(f"Version {OTHER_VERSION}")
        support.focus_window(window)
        support.type_text(server.url, window)
        support.key("Return", window=window)
        support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        self.assertIn(("GET", "/api/bureau", f"Solvane-Bureau/{OTHER_VERSION}"), server.requests())

    @staticmethod
    def window_icon(window):
        """The window's 32 x 32 icon from _NET_WM_ICON, as RGBA bytes."""
        from Xlib import display

        d = display.Display()
        try:
            w = d.create_resource_object("window", window)
            values = w.get_full_property(d.intern_atom("_NET_WM_ICON"), 0).value
        finally:
            d.close()
        icons, i = {}, 0
        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            pixels = values[i + 2:i + 2 + width * height]
            icons[(width, height)] = b"".join(
                bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF)) for p in pixels)
            i += 2 + width * height
        return icons.get((32, 32))

    @staticmethod
    def rgba(png):
        return subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


class Register(support.GuiTestCase):
    def tree(self):
        """Every path under the user's data folder, where registering writes, with the digest
        of its content; but the client's own web data, which it makes as it runs."""
        found = {}
        for folder, folders, files in os.walk(self.user.data):
            if folder == self.user.data and IDENTIFIER in folders:
                folders.remove(IDENTIFIER)
            for name in folders:
                found[os.path.relpath(os.path.join(folder, name), self.user.data)] = "folder"
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.user.data)] = hashlib.sha256(f.read()).hexdigest()
        return found

    def register(self, bundle, *arguments):
        return subprocess.run([os.path.join(bundle, "bin", "solvane-register"), "--user", *arguments],
                              env=self.user.env(), capture_output=True, text=True)

    def test_the_registered_entry_starts_the_bundle_and_remove_leaves_nothing(self):
        # A folder name with the characters the entry's Exec must quote or escape.
        bundle = unpack("a", os.path.join(self.user.root, 'Mes applis \\ `$HOME` "à jour"'))
        executable = os.path.join(bundle, "bin", "solvane")
        before = self.tree()

        result = self.register(bundle)
        self.assertEqual(result.returncode, 0, result.stderr)
        entry = os.path.join(self.user.data, "applications", f"{IDENTIFIER}.desktop")
        self.assertIn(entry, result.stdout)
        self.assertEqual(validate_desktop_entry(entry), (0, []))
        for size, extension in (("32x32", "png"), ("128x128", "png"), ("256x256", "png"), ("scalable", "svg")):
            self.assertTrue(os.path.isfile(os.path.join(self.user.data, "icons", "hicolor", size, "apps",
                                                        f"{IDENTIFIER}.{extension}")), size)

        import gi

        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib

        # Read as GLib reads it to start the program (it would not load an entry whose
        # program it cannot find).
        info = Gio.DesktopAppInfo.new_from_filename(entry)
        self.assertIsNotNone(info)
        self.assertEqual(GLib.shell_parse_argv(info.get_commandline())[1], [executable])
        self.assertEqual(info.get_string("TryExec"), executable)

        # Started from its entry as a desktop starts it.
        subprocess.run(["gio", "launch", entry], env=self.user.env(), check=True)
        window = self.wait_for_started(executable)
        support.wait_for_text("Indiquez l'adresse du serveur de votre organisation")
        os.kill(int(subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, text=True,
                                   check=True).stdout), signal.SIGTERM)
        support.wait_for_name_released()

        # Registering again replaces what is there; removing takes all of it away.
        self.assertEqual(self.register(bundle).returncode, 0)
        result = self.register(bundle, "--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.tree(), before)

    def test_a_folder_the_desktop_cannot_start_is_refused(self):
        # "%" would be written "%%" in Exec, a name under which GLib finds no program.
        bundle = unpack("a", os.path.join(self.user.root, "à 100%"))
        before = self.tree()
        result = self.register(bundle)
        self.assertEqual(result.returncode, 1)
        self.assertIn("déplacez le dossier Solvane ailleurs", result.stderr)
        self.assertEqual(self.tree(), before)

    def wait_for_started(self, executable):
        def window_of_the_bundle():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Solvane$"], capture_output=True,
                                   text=True).stdout.split()
            for window in found:
                pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
                if pid and os.path.realpath(f"/proc/{pid}/exe") == executable:
                    return int(window)
            return None

        return support.wait_for(window_of_the_bundle, 30, "a window of the bundle's executable")


if __name__ == "__main__":
    import sys

    suites = {c.__name__: c for c in (Release, Archive, Bundle, Register)}
    if len(sys.argv) == 2 and sys.argv[1] in suites:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(suites[sys.argv[1]])
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
    sys.exit(f"usage: {sys.argv[0]} {'|'.join(suites)}")
