"""The X display of a GUI test: windows, keys, the mouse and screenshots, through xdotool,
python-xlib and ImageMagick."""

import os
import subprocess
import time

from waiting import wait_for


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


def window_exists(window):
    from Xlib import display, error

    d = display.Display()
    try:
        d.create_resource_object("window", window).get_geometry()
        return True
    except error.XError:
        return False
    finally:
        d.close()


def key(*keys, window=None, closes=False):
    """Presses keys. With `closes`, they close `window` or end its program: xdotool's later
    events to it (the key release, the modifiers put back) may then find it gone already,
    which is what was asked; a failure while the window is still there stays one."""
    argv = ["xdotool", "key", "--clearmodifiers"]
    if window is not None:
        argv += ["--window", str(window)]
    result = subprocess.run(argv + list(keys), capture_output=True, text=True)
    if result.returncode != 0 and not (closes and window is not None and not window_exists(window)):
        raise AssertionError(f"xdotool key {' '.join(keys)} failed: {result.stderr.strip()}")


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


def click(node):
    """Clicks the middle of an accessible object with the mouse, as a user would."""
    import pyatspi

    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1"],
                   check=True)


class StartupMessages:
    """Listens, from its creation, to the startup-notification messages that programs
    broadcast on the root window (`remove: ID=…` once a launch is complete)."""

    def __init__(self):
        from Xlib import X, display

        self._display = display.Display()
        self._begin = self._display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self._more = self._display.intern_atom("_NET_STARTUP_INFO")
        self._display.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self._display.sync()
        self._partial = b""
        self.messages = []

    def read(self):
        """The messages received so far, whole ones only."""
        from Xlib import X

        while self._display.pending_events():
            event = self._display.next_event()
            if event.type != X.ClientMessage or event.client_type not in (self._begin, self._more):
                continue
            if event.client_type == self._begin:
                self._partial = b""
            chunk = bytes(event.data[1])
            self._partial += chunk.split(b"\0", 1)[0]
            if b"\0" in chunk:
                self.messages.append(self._partial.decode("utf-8", "replace"))
                self._partial = b""
        return self.messages

    def close(self):
        self._display.close()
