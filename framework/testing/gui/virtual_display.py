"""Runs a command inside a private display server: virtual_display.py COMMAND [ARG...]

The display is X11 (Xvfb) unless FRAMEWORK_TEST_DISPLAY is "wayland": then it is weston's
headless back end, a Wayland compositor drawing into memory, as GNOME's default session
makes GTK a Wayland client.

Xvfb chooses a free display number itself (-displayfd) and reports it only once it
accepts connections, so tests started one after another, or by several people at once,
never race for a number or talk to a server that is still starting or shutting down.
The server never resets: by default it does so whenever its last client disconnects,
and a program connecting at that moment is refused.
The command has a runtime folder of its own (XDG_RUNTIME_DIR, mode 0700), as a login
session has: the services its D-Bus session starts put their sockets there. Shared, they
would take each other's: the accessibility bus's launcher names its socket after the X
display, and replaces what stands at that path, so that two Wayland sessions at once (no X
display) would each lose the other's, and a client would register with the wrong one.
weston listens on a socket in that folder; the command is started once that socket
accepts connections. The command sees it as WAYLAND_DISPLAY, an absolute path, with
GDK_BACKEND=wayland and no DISPLAY, so that nothing reaches an X server by chance.
With FRAMEWORK_TEST_FRAMEBUFFER_DIR set to a folder, Xvfb keeps its screen there as a
file (Xvfb_screen0, in XWD format) that is the screen itself, so that a benchmark can watch
what is shown without asking the server; best on a memory file system (/dev/shm).
The server is stopped, and waited for, when the command ends; its status is returned.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SCREEN = "1280x1024x24"
STOP_TIMEOUT = 30.0
START_TIMEOUT = 30.0
WAYLAND_SOCKET = "wayland-test"


def start_xvfb():
    """Starts Xvfb; returns it and the variables that lead to it."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        sys.exit("virtual_display: Xvfb is not installed")
    read_end, write_end = os.pipe()
    framebuffer = os.environ.get("FRAMEWORK_TEST_FRAMEBUFFER_DIR")
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"]
        + (["-fbdir", framebuffer] if framebuffer else []),
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        # The line arrives when the server is ready; end of file means it gave up.
        number = announced.readline().strip()
    if not number.isdigit():
        server.kill()
        server.wait()
        sys.exit("virtual_display: Xvfb did not start")
    return server, {"DISPLAY": f":{number}"}


def accepts_connections(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def start_weston(runtime):
    """Starts weston headless with its socket in `runtime`; returns it and the variables
    that lead to it."""
    weston = shutil.which("weston")
    if weston is None:
        sys.exit("virtual_display: weston is not installed (scripts/bootstrap.sh --tests)")
    width, height, _ = SCREEN.split("x")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    log = open(os.path.join(runtime, "weston.log"), "wb")
    server = subprocess.Popen(
        [weston, "--backend=headless-backend.so", f"--socket={WAYLAND_SOCKET}", f"--width={width}",
         f"--height={height}", "--idle-time=0"],
        env=env, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    path = os.path.join(runtime, WAYLAND_SOCKET)
    # weston has no readiness signal of its own: the socket is there and answers once it
    # is ready (it binds the socket before it has loaded its shell, so a client may still
    # wait a moment for its first frame, as on any desktop).
    deadline = time.monotonic() + START_TIMEOUT
    while not accepts_connections(path):
        if server.poll() is not None or time.monotonic() > deadline:
            server.kill()
            server.wait()
            with open(os.path.join(runtime, "weston.log"), "rb") as f:
                sys.stderr.write(f.read().decode("utf-8", "replace"))
            sys.exit("virtual_display: weston did not start")
        time.sleep(0.02)
    return server, {"WAYLAND_DISPLAY": path, "GDK_BACKEND": "wayland"}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    # Short: a socket's path in it must fit a Unix socket address.
    runtime = tempfile.mkdtemp(prefix="vd", dir="/tmp")
    try:
        os.chmod(runtime, 0o700)
        if os.environ.get("FRAMEWORK_TEST_DISPLAY") == "wayland":
            server, variables = start_weston(runtime)
        else:
            server, variables = start_xvfb()
    except BaseException:
        shutil.rmtree(runtime, ignore_errors=True)
        raise
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "GDK_BACKEND"):
        env.pop(name, None)
    env.update(variables)
    try:
        command = subprocess.Popen(sys.argv[1:], env=env)
        # CTest's timeout ends us with SIGTERM: pass it on, then clean up as usual.
        signal.signal(signal.SIGTERM, lambda *_: command.terminate())
        status = command.wait()
    finally:
        server.terminate()
        try:
            server.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(runtime, ignore_errors=True)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
