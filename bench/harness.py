"""What the start-up benchmarks share besides the process tree: the session each start runs in,
the facts about the machine printed beside the figures, and the median with its range.

Every start gets its own X server (framework/testing/gui/virtual_display.py), D-Bus session and empty
HOME/XDG folders, so that no start sees another's profile, window or bus name.
"""

import http.server
import json
import os
import pwd
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
VIRTUAL_DISPLAY = os.path.join(SOURCE_DIR, "framework", "testing", "gui", "virtual_display.py")
PYTHON = "/usr/bin/python3"  # Debian's own interpreter: the one that sees pyatspi


def _client_identifier():
    """The application's identifier, from the file the build makes its configuration of."""
    with open(os.path.join(SOURCE_DIR, "config", "application.json.in")) as f:
        return json.load(f)["identifier"]


CLIENT_IDENTIFIER = _client_identifier()  # the client's folder under XDG_CONFIG_HOME


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """The local servers' handlers: keep-alive as a real server, whole answers, no log."""

    protocol_version = "HTTP/1.1"

    def _answer(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def log_message(self, *args):
        pass


def private_environment(home, runtime):
    """The variables that give a start its own HOME, XDG folders and runtime folder (GTK's
    accessibility socket lives there: keep its path short)."""
    return {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "GSETTINGS_BACKEND": "memory",
        "LANG": "C.UTF-8",
    }


def make_folders(env, owner=None):
    """Creates the folders `private_environment` names, given to `owner` (a pwd entry) if any."""
    home = env["HOME"]
    for folder in (home, os.path.join(home, ".local"), env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"],
                   env["XDG_CACHE_HOME"], env["XDG_RUNTIME_DIR"]):
        os.makedirs(folder, exist_ok=True)
        if owner:
            os.lchown(folder, owner.pw_uid, owner.pw_gid)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)


def client_config_folder():
    """The client's configuration folder in this session's XDG_CONFIG_HOME, created."""
    folder = os.path.join(os.environ["XDG_CONFIG_HOME"], CLIENT_IDENTIFIER)
    os.makedirs(folder, exist_ok=True)
    return folder


def save_server_address(url):
    """The server address the client starts on, saved as a user's choice would be."""
    with open(os.path.join(client_config_folder(), "serveur.json"), "w") as f:
        json.dump({"serveur": url}, f)


def in_session(argv):
    """`argv` run inside a private X server and D-Bus session."""
    return [PYTHON, VIRTUAL_DISPLAY, "dbus-run-session", "--"] + list(argv)


def session_user():
    """nobody when we run as root (Chromium refuses root without giving up its sandbox)."""
    if os.geteuid() != 0:
        return None
    return pwd.getpwnam("nobody")


def run_in_session(work, name, home, argv, while_running=None, screen_file=False):
    """Runs `argv` in its own X server and D-Bus session, with `home` as HOME and a runtime
    folder under WORK/r, as `session_user()`; calls `while_running()` every 20 ms until it
    ends. Its output goes to WORK/sessions.log. Returns its exit status.
    With `screen_file`, the X server keeps its screen in a file that `argv` finds through
    FRAMEWORK_TEST_FRAMEBUFFER_DIR (see `screen_file_path`), in memory, removed afterwards."""
    runtime = os.path.join(work, "r", name)
    env = dict(private_environment(home, runtime), PATH="/usr/local/bin:/usr/bin:/bin")
    user = session_user()
    make_folders(env, user)
    screen = None
    if screen_file:
        screen = tempfile.mkdtemp(prefix="screen", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        if user:
            os.chown(screen, user.pw_uid, user.pw_gid)
        env["FRAMEWORK_TEST_FRAMEBUFFER_DIR"] = screen
    command = in_session(argv)
    if user:
        command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] + command
    with open(os.path.join(work, "sessions.log"), "ab") as out:
        session = subprocess.Popen(command, env=env, stdout=out, stderr=out, cwd=home)
        try:
            while session.poll() is None:
                if while_running:
                    while_running()
                time.sleep(0.02)
        finally:
            if session.poll() is None:  # the run was interrupted: the session ends with it
                session.terminate()
                session.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    if screen:
        shutil.rmtree(screen, ignore_errors=True)
    return session.returncode


def screen_file_path():
    """Inside a session started with `screen_file`: the file that is its X server's screen."""
    return os.path.join(os.environ["FRAMEWORK_TEST_FRAMEBUFFER_DIR"], "Xvfb_screen0")


def require_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")


def positive_number(text):
    if not text.isdigit() or int(text) < 1:
        print("RUNS must be a positive number", file=sys.stderr)
        sys.exit(2)
    return int(text)


def package_version(package):
    found = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
    return found.stdout if found.returncode == 0 and found.stdout else "(version unknown)"


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def spread(values):
    """(median, min, max, count) of the values that are not None; None when there are none."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values), len(values)


def show_session_output(results, sessions_log, lines):
    """The end of the sessions' output, on standard error, when a start failed."""
    with open(results) as f:
        if '"error"' not in f.read():
            return
    print("--- session output ---", file=sys.stderr)
    try:
        with open(sessions_log, errors="replace") as f:
            sys.stderr.writelines(f.readlines()[-lines:])
    except FileNotFoundError:
        pass
