"""The client under test: where the build put it, the version and identifier it was built
with, the user it runs as (with a recording URL handler), and its name on the session bus."""

import functools
import os
import re

from programs import TemporaryUser, name_has_owner
from waiting import wait_for

BUILD_DIR = os.environ.get("SOLVANE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CLIENT = os.path.join(BUILD_DIR, "solvane")
OPENER_SCHEMES = ("http", "https", "mailto", "tel")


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


class Home(TemporaryUser):
    """A temporary user (HOME, XDG folders) with the recording URL handler."""

    def __init__(self):
        super().__init__()
        self.opened_log = os.path.join(self.root, "opened.log")
        self._recorder = os.path.join(self.root, "record-url")
        with open(self._recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(self._recorder, 0o755)
        self._recorded = []
        self.record([f"x-scheme-handler/{s}" for s in OPENER_SCHEMES])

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

    def opened_urls(self):
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def config_file(self, *parts):
        return os.path.join(self.config, identifier(), *parts)


def wait_for_name_released(name=None):
    """Waits until no instance owns the application's name (or `name`) on the session bus,
    so that the next client started becomes the running instance instead of handing over
    to one that is going away."""
    name = name or identifier()
    wait_for(lambda: not name_has_owner(name), 15, f"{name} released on the bus")
