"""Shared pieces of the GUI tests.

Each test runs inside its own X server and D-Bus session (CTest starts it under
`virtual_display.py dbus-run-session`; the session activates only the accessibility bus,
never the machine's own desktop services), with a temporary HOME and XDG folders, a memory
GSettings backend, and a recording handler registered as the default application for
http, https, mailto and tel, so a test sees what the system opener was asked to open.
Waits follow events or poll a condition until a deadline; none sleeps a fixed time.

The pieces live by concern: the generic ones (waiting, x_display, programs) in
framework/testing/gui, found through PYTHONPATH, the client's own here (accessibility,
processes, servers); this module gathers them for the tests and adds the test case they share.
"""

import functools
import os
import subprocess

import navigateur
from accessibility import accessible_texts, application, dialog_button, find_accessible, wait_for_text, walk
from processes import BUILD_DIR, CLIENT, Home, identifier, next_patch, version, wait_for_name_released
from programs import Program, ProgramTestCase, descendants, main, name_has_owner
from servers import DemoServer, free_port, root_address, serve_http, write_personal_choice
from waiting import wait_for
from x_display import (StartupMessages, click, close_window, focus_window, focused_window, key, screenshot,
                       screenshot_when_drawn, send_close, type_text, window_geometry, windows_of)

# What the tests reach through this module: the pieces above, and what it adds.
__all__ = [
    "BUILD_DIR", "CLIENT", "WAYLAND", "DemoServer", "GuiTestCase", "Home", "Program", "StartupMessages",
    "accessible_texts", "application", "click", "close_window", "compositor_activates", "compositor_offers",
    "descendants", "dialog_button", "find_accessible", "focus_window", "focused_window", "free_port", "identifier",
    "key", "main", "name_has_owner", "next_patch", "screenshot", "screenshot_when_drawn", "send_close", "type_text",
    "version", "wait_for", "wait_for_name_released", "wait_for_text", "walk", "window_geometry", "windows_of",
    "write_personal_choice",
]

# Set by virtual_display.py: the test runs under a Wayland compositor, not an X server.
WAYLAND = bool(os.environ.get("WAYLAND_DISPLAY"))


@functools.cache
def compositor_offers(interface):
    """Whether the test's Wayland compositor announces the protocol `interface`."""
    listed = subprocess.run(["wayland-info"], capture_output=True, text=True, check=True).stdout
    return f"'{interface}'" in listed


def compositor_activates():
    """Whether a client may bring its window to the front (xdg-activation)."""
    return compositor_offers("xdg_activation_v1")


class GuiTestCase(ProgramTestCase):
    """A test with its own temporary user; programs started through it are stopped after,
    and the client's name released on the bus."""

    def make_user(self):
        return Home()

    def tearDown(self):
        self.stop_programs()
        wait_for_name_released()
        self.user.cleanup()

    def stop(self, program):
        """Stops a program before the test ends, and waits until its instance is gone."""
        program.stop()
        self.programs.remove(program)
        wait_for_name_released()

    def start_client(self, **extra_env):
        return self.start([CLIENT], **extra_env)

    def start_page_server(self, handler):
        """A small server of the test's own on 127.0.0.1, answering with `handler` until the
        test ends; returns its root address."""
        server = serve_http(handler)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return root_address(server)

    def start_notification_daemon(self):
        """A notification daemon (dbusmock's) on the test's session bus until the test ends."""
        daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.wait, 10)
        self.addCleanup(daemon.terminate)
        wait_for(lambda: name_has_owner("org.freedesktop.Notifications"), what="the notification daemon on the bus")

    def notify_calls(self):
        """The arguments of every Notify call the daemon received, in order:
        (app_name, replaces_id, icon, summary, body, actions, hints, timeout)."""
        from gi.repository import GLib, Gio

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        calls = bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.DBus.Mock", "GetCalls", None, GLib.VariantType.new("(a(tsav))"),
                              Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        return [args for _, method, args in calls if method == "Notify"]

    def notifications(self):
        """(title, body) of every notification the daemon received, in order."""
        return [(args[3], args[4]) for args in self.notify_calls()]

    def start_demo_server(self, port=0, *extra):
        server = DemoServer(self.user.root, port, *extra)
        self.addCleanup(server.stop)
        return server

    def open_demo(self, **extra_env):
        """Starts the demonstration server (self.server) and the client (self.client) set to
        it, waits for its home page; returns the X window of the main browsing window."""
        self.server = self.start_demo_server()
        write_personal_choice(self.user, self.server.url)
        self.client = self.start_client(**extra_env)
        try:
            wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        except AssertionError:
            raise AssertionError(f"no home page; the client said: {self.client.stderr()}") from None
        return navigateur.wait_for_labels(self.client.pid, ["principale"])["principale"]

    def wait_for_window(self, program, name="Solvane", timeout=20.0):
        return wait_for(lambda: windows_of(program.pid, name), timeout, f"a window named {name!r}")[0]
