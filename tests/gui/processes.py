"""The programs under test and the user they run as: a temporary HOME with its XDG folders,
started programs with their output kept, and the application's name on the session bus."""

import functools
import os
import re
import shutil
import signal
import subprocess
import tempfile

from waiting import wait_for

BUILD_DIR = os.environ.get("SOLVANE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CLIENT = os.path.join(BUILD_DIR, "solvane")
OPENER_SCHEMES = ("http", "https", "mailto", "tel")
WAYLAND_SOCKET = "wayland-0"


def _built_value(name):
    """A value the build wrote into its generated header, as the client was compiled with it."""
    with open(os.path.join(BUILD_DIR, "config", "include", "config", "version.hpp")) as f:
        return re.search(rf'^#define {name} "(.*)"$', f.read(), re.M).group(1)


@functools.cache
def version():
    """The version the built client states."""
    return _built_value("SOLVANE_VERSION_TEXTE")


@functools.cache
def identifier():
    """The application's identifier: its folder under XDG_CONFIG_HOME, its name on the session bus."""
    return _built_value("SOLVANE_IDENTIFIANT")


def next_patch(current):
    """A version above `current`: its patch number raised by one."""
    major, minor, patch = re.match(r"(\d+)\.(\d+)\.(\d+)", current).groups()
    return f"{major}.{minor}.{int(patch) + 1}"


class Home:
    """A temporary user: HOME, XDG folders, the recording URL handler."""

    def __init__(self):
        # Short paths: GTK's accessibility socket lives under XDG_RUNTIME_DIR.
        self.root = tempfile.mkdtemp(prefix="sg", dir="/tmp")
        self.home = os.path.join(self.root, "h")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "r")
        self.opened_log = os.path.join(self.root, "opened.log")
        for d in (self.config, self.data, self.cache, self.runtime, os.path.join(self.home, "Downloads")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        # Under Wayland the compositor's socket is reached from the user's own runtime
        # folder, where programs look for it (WebKit's sandbox lets its web processes see
        # the socket at that path).
        compositor = os.environ.get("WAYLAND_DISPLAY")
        if compositor and os.path.isabs(compositor):
            os.symlink(compositor, os.path.join(self.runtime, WAYLAND_SOCKET))
        self._recorder = os.path.join(self.root, "record-url")
        with open(self._recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(self._recorder, 0o755)
        self._recorded = []
        self.record([f"x-scheme-handler/{s}" for s in OPENER_SCHEMES])
        # A blinking caret would keep a focused field's screenshots from settling.
        os.makedirs(os.path.join(self.config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-cursor-blink = false\n")

    def record(self, mime_types):
        """Makes the recording handler the default application for `mime_types` as well; a
        test adds kinds to see that what should not reach the opener does not."""
        self._recorded += [m for m in mime_types if m not in self._recorded]
        applications = os.path.join(self.data, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "recording-opener.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Recording opener\n"
                f"Exec={self._recorder} %u\nMimeType={';'.join(self._recorded)};\nNoDisplay=true\n"
            )
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for m in self._recorded:
                f.write(f"{m}=recording-opener.desktop\n")

    def env(self, **extra):
        env = dict(os.environ)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=self.config,
            XDG_DATA_HOME=self.data,
            XDG_CACHE_HOME=self.cache,
            XDG_RUNTIME_DIR=self.runtime,
            GSETTINGS_BACKEND="memory",
            LANG="C.UTF-8",
        )
        env.pop("NO_AT_BRIDGE", None)
        if os.path.lexists(os.path.join(self.runtime, WAYLAND_SOCKET)):
            env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
        env.update(extra)
        return env

    def opened_urls(self):
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def config_file(self, *parts):
        return os.path.join(self.config, identifier(), *parts)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """A started program whose standard output and error are kept (in one log).

    `popen` goes to subprocess.Popen: a program driven through pipes passes stdin and
    stdout there, and its standard error alone goes to the log."""

    def __init__(self, argv, env, **popen):
        descriptor, self.stderr_path = tempfile.mkstemp(prefix="output", dir=env["HOME"])
        self._stderr = os.fdopen(descriptor, "wb")
        popen.setdefault("stdout", self._stderr)
        self.process = subprocess.Popen(argv, env=env, stderr=self._stderr, **popen)

    @property
    def pid(self):
        return self.process.pid

    def wait(self, timeout=20.0):
        return self.process.wait(timeout=timeout)

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._stderr.close()


def name_has_owner(name):
    result = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", "org.freedesktop.DBus.NameHasOwner", name],
        capture_output=True, text=True)
    return "true" in result.stdout


def wait_for_name_released(name=None):
    """Waits until no instance owns the application's name (or `name`) on the session bus,
    so that the next client started becomes the running instance instead of handing over
    to one that is going away."""
    name = name or identifier()
    wait_for(lambda: not name_has_owner(name), 15, f"{name} released on the bus")


def descendants(pid):
    """Every process started, directly or not, by `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found
