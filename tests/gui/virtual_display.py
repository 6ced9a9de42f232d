"""Runs a command inside a private X server: virtual_display.py COMMAND [ARG...]

Xvfb chooses a free display number itself (-displayfd) and reports it only once it
accepts connections, so tests started one after another, or by several people at once,
never race for a number or talk to a server that is still starting or shutting down.
The server never resets: by default it does so whenever its last client disconnects,
and a program connecting at that moment is refused.
The server is stopped, and waited for, when the command ends; its status is returned.
"""

import os
import shutil
import signal
import subprocess
import sys

SCREEN = "1280x1024x24"
STOP_TIMEOUT = 30.0


def start_server():
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        sys.exit("virtual_display: Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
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
    return server, number


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    server, number = start_server()
    env = dict(os.environ, DISPLAY=f":{number}")
    env.pop("XAUTHORITY", None)
    env.pop("WAYLAND_DISPLAY", None)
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
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
