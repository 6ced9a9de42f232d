"""Shared pieces of the GUI tests.

Each test runs inside its own X server and D-Bus session (CTest starts it under
`virtual_display.py dbus-run-session`), with a temporary HOME and XDG folders, a memory
GSettings backend, and a recording handler registered as the default application for
http, https, mailto and tel, so a test sees what the system opener was asked to open.
Waits follow events or poll a condition until a deadline; none sleeps a fixed time.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = os.environ.get("SOLVANE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CLIENT = os.path.join(BUILD_DIR, "solvane")
OPENER_SCHEMES = ("http", "https", "mailto", "tel")


def _vanished_accessible(error):
    """True for the error of an accessible object whose page or window went away while it
    was read: pages replace their tree as they load, so a poll simply tries again."""
    return getattr(error, "domain", None) == "atspi_error"


def wait_for(condition, timeout=15.0, what="condition"):
    """Polls `condition` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Exception as error:
            if not _vanished_accessible(error):
                raise
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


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
        env.update(extra)
        return env

    def opened_urls(self):
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def config_file(self, *parts):
        return os.path.join(self.config, "com.quorvex.solvane", *parts)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """A started program whose standard output and error are kept (in one log).

    `popen` goes to subprocess.Popen: a program driven through pipes passes stdin and
    stdout there, and its standard error alone goes to the log."""

    def __init__(self, argv, env, **popen):
        self.stderr_path = tempfile.mktemp(prefix="output", dir=env["HOME"])
        self._stderr = open(self.stderr_path, "wb")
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


def windows_of(pid, name=None):
    """X window ids of the visible top-level windows of a process, optionally by exact title."""
    argv = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)]
    if name is not None:
        argv += ["--name", f"^{name}$"]
    result = subprocess.run(argv, capture_output=True, text=True)
    return [int(w) for w in result.stdout.split()]


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def send_close(window):
    """Sends a window the close message a window manager sends (WM_DELETE_WINDOW)."""
    from Xlib import X, display, protocol

    d = display.Display()
    w = d.create_resource_object("window", window)
    delete = d.intern_atom("WM_DELETE_WINDOW")
    protocols = d.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    d.close()


def close_window(window, pid=None, timeout=20.0):
    """Closes a window as a user would with the window manager's close button, as often as
    needed until it is gone.

    Under Xvfb a process holding a WebKitGTK web view now and then loses such a message
    (measured: bare GtkWindows with a web view, closed as soon as they appeared, needed
    six extra messages for eight windows; without a web view, none). A user would click
    again; so does this, each second the window stays."""
    if pid is None:
        pid = int(subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, text=True,
                                 check=True).stdout)
    deadline = time.monotonic() + timeout
    while window in windows_of(pid):
        send_close(window)
        try:
            wait_for(lambda: window not in windows_of(pid), timeout=1.0)
        except AssertionError:
            if time.monotonic() > deadline:
                raise AssertionError(f"window {window} would not close") from None


def focused_window():
    result = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None


def focus_window(window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)


def key(*keys, window=None):
    argv = ["xdotool", "key", "--clearmodifiers"]
    if window is not None:
        argv += ["--window", str(window)]
    subprocess.run(argv + list(keys), check=True)


def type_text(text, window=None):
    argv = ["xdotool", "type", "--delay", "20"]
    if window is not None:
        argv += ["--window", str(window)]
    subprocess.run(argv + [text], check=True)


def screenshot(path, window=None):
    target = "root" if window is None else str(window)
    subprocess.run(["import", "-window", target, path], check=True)


def _pixels_differ(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return result.returncode != 0


def screenshot_when_drawn(path, window, unlike=None, timeout=20.0):
    """Takes screenshots until the window has settled: painted, three shots in a row alike,
    and unlike the screenshot `unlike` (the previous state) when given. The accessibility
    tree may know the page's new text a little before it is painted."""
    shots = [f"{path}.{n}.png" for n in range(3)]

    def settled():
        shots.append(shots.pop(0))
        screenshot(shots[-1], window)
        if not all(os.path.exists(s) for s in shots):
            return False
        if any(_pixels_differ(shots[-1], s) for s in shots[:-1]):
            return False
        # A window the web view has not painted yet is one flat colour.
        colours = subprocess.run(["identify", "-format", "%k", shots[-1]], capture_output=True, text=True).stdout
        if int(colours or 0) <= 16:
            return False
        return unlike is None or _pixels_differ(shots[-1], unlike)

    try:
        wait_for(settled, timeout, f"{os.path.basename(path)} settled")
        os.replace(shots[-1], path)
    finally:
        for s in shots:
            if os.path.exists(s):
                os.remove(s)


# ---- the accessibility tree -------------------------------------------------------------

def _accessible_app(name):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def _walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from _walk(child, depth + 1)


def accessible_texts(app_name="solvane"):
    """Every name and text content under the application's accessible tree."""
    app = _accessible_app(app_name)
    texts = []
    for node in _walk(app):
        try:
            if node.name:
                texts.append(node.name)
            text = node.queryText()
            content = text.getText(0, -1)
            if content:
                texts.append(content)
        except Exception:
            pass
    return texts


def find_accessible(predicate, app_name="solvane"):
    for node in _walk(_accessible_app(app_name)):
        try:
            if predicate(node):
                return node
        except Exception:
            pass
    return None


def wait_for_text(fragment, app_name="solvane", timeout=20.0):
    return wait_for(lambda: any(fragment in t for t in accessible_texts(app_name)), timeout, f"text {fragment!r}")


def name_has_owner(name):
    result = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", "org.freedesktop.DBus.NameHasOwner", name],
        capture_output=True, text=True)
    return "true" in result.stdout


def wait_for_name_released(name="com.quorvex.solvane"):
    """Waits until no instance owns the application's name on the session bus, so that the
    next client started becomes the running instance instead of handing over to one that
    is going away."""
    wait_for(lambda: not name_has_owner(name), 15, f"{name} released on the bus")


class GuiTestCase(unittest.TestCase):
    """A test with its own temporary user; programs started through it are stopped after."""

    def setUp(self):
        self.user = Home()
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.stop()
        wait_for_name_released()
        self.user.cleanup()

    def stop(self, program):
        """Stops a program before the test ends, and waits until its instance is gone."""
        program.stop()
        self.programs.remove(program)
        wait_for_name_released()

    def start(self, argv, popen=None, **extra_env):
        """Starts `argv` as the test's user; `popen`: more arguments to subprocess.Popen."""
        program = Program(argv, self.user.env(**extra_env), **(popen or {}))
        self.programs.append(program)
        return program

    def start_client(self, **extra_env):
        return self.start([CLIENT], **extra_env)

    def start_demo_server(self, port=0, *extra):
        server = DemoServer(self.user.root, port, *extra)
        self.addCleanup(server.stop)
        return server

    def open_demo(self, **extra_env):
        """Starts the demonstration server (self.server) and the client (self.client) set to
        it, waits for its home page; returns the X window of the main browsing window."""
        import navigateur  # it uses this module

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


def main():
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)


# ---- the demonstration server -------------------------------------------------------------

DEMO_SERVER = os.path.join(BUILD_DIR, "solvane_demo_server")


class DemoServer:
    """build/solvane_demo_server on 127.0.0.1; `url` is its root address ("http://127.0.0.1:P/")."""

    def __init__(self, directory, port=0, *extra):
        self.ready = os.path.join(directory, f"demo-{time.monotonic_ns()}.ready")
        self.log = self.ready.replace(".ready", ".log")
        self.process = subprocess.Popen(
            [DEMO_SERVER, "--port", str(port), "--ready", self.ready, "--log", self.log, *extra],
            stdout=subprocess.DEVNULL,
        )
        self.url = wait_for(self._read_ready, 15, "the demonstration server")
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])

    def _read_ready(self):
        try:
            with open(self.ready) as f:
                text = f.read().strip()
            return text if text.endswith("/") else None
        except FileNotFoundError:
            return None

    @property
    def origin(self):
        return self.url.rstrip("/")

    def requests(self):
        """(method, target, user agent) of every request so far."""
        try:
            with open(self.log) as f:
                return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def free_port():
    """A port on 127.0.0.1 where nothing listens (for a server that is not up yet)."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_personal_choice(user, address):
    os.makedirs(user.config_file(), exist_ok=True)
    with open(user.config_file("serveur.json"), "w") as f:
        json.dump({"serveur": address}, f)


def click(node):
    """Clicks the middle of an accessible object with the mouse, as a user would."""
    import pyatspi

    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1"],
                   check=True)


def dialog_button(label, app_name="solvane", timeout=20.0):
    """Waits for a showing button labelled `label` inside a message dialog (not in a page)."""
    import pyatspi

    def inside_dialog(node):
        parent = node.parent
        while parent is not None:
            if parent.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                return True
            parent = parent.parent
        return False

    return wait_for(
        lambda: find_accessible(
            lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == label
            and n.getState().contains(pyatspi.STATE_SHOWING) and inside_dialog(n), app_name),
        timeout, f"a dialog button {label!r}")
