"""The programs under test and the user they run as: a temporary HOME with its XDG folders,
started programs with their output kept, names on the session bus, and the test case that
ties them together."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

WAYLAND_SOCKET = "wayland-0"


class TemporaryUser:
    """A temporary user: HOME and its XDG folders, a memory GSettings backend."""

    def __init__(self):
        # Short paths: GTK's accessibility socket lives under XDG_RUNTIME_DIR.
        self.root = tempfile.mkdtemp(prefix="sg", dir="/tmp")
        self.home = os.path.join(self.root, "h")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "r")
        for d in (self.config, self.data, self.cache, self.runtime, os.path.join(self.home, "Downloads")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        # Under Wayland the compositor's socket is reached from the user's own runtime
        # folder, where programs look for it (WebKit's sandbox lets its web processes see
        # the socket at that path).
        compositor = os.environ.get("WAYLAND_DISPLAY")
        if compositor and os.path.isabs(compositor):
            os.symlink(compositor, os.path.join(self.runtime, WAYLAND_SOCKET))
        # A blinking caret would keep a focused field's screenshots from settling.
        os.makedirs(os.path.join(self.config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-cursor-blink = false\n")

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

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """A started program whose standard output and error are kept (in one log).

    `popen` goes to subprocess.Popen: a program driven through pipes passes stdin and
    stdout there, and its standard error alone goes to the log."""

    def __init__(self, argv, env, **popen):
        self.argv = argv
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
        if not self._stderr.closed:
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


class ProgramTestCase(unittest.TestCase):
    """A test with its own temporary user; programs started through it are stopped after.
    When the test fails, the end of what each program still running at its end wrote is
    shown: often the only account of why a window never showed what was awaited."""

    OUTPUT_SHOWN = 6000  # characters, from the end

    def make_user(self):
        return TemporaryUser()

    def setUp(self):
        self.user = self.make_user()
        self.programs = []
        self.outputs = []

    def tearDown(self):
        self.stop_programs()
        self.user.cleanup()

    def stop_programs(self):
        """Stops the programs still running, keeping what they wrote."""
        for p in self.programs:
            p.stop()
            self.outputs.append((p.argv[0], p.stderr()))

    def run(self, result=None):
        if result is None:
            return super().run(result)
        failed_before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > failed_before:
            for program, output in getattr(self, "outputs", []):
                sys.stderr.write(f"--- {os.path.basename(program)} wrote (its end) ---\n"
                                 f"{output[-self.OUTPUT_SHOWN:]}\n")
        return result

    def start(self, argv, popen=None, **extra_env):
        """Starts `argv` as the test's user; `popen`: more arguments to subprocess.Popen."""
        program = Program(argv, self.user.env(**extra_env), **(popen or {}))
        self.programs.append(program)
        return program


def main():
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
