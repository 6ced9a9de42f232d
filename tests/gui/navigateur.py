"""The browsing windows seen from outside, for the navigation and printing tests: windows
by the label they carry (WM_WINDOW_ROLE), page elements by their id in the accessible
tree, and clicks with the mouse and modifier keys as a user makes them."""

import subprocess

import accessibility
import x_display
from waiting import wait_for


def x_window(window):
    from Xlib import display

    d = display.Display()
    return d, d.create_resource_object("window", window)


def role(window):
    """The label of a browsing window, or None once it is gone."""
    from Xlib import X, error

    d, w = x_window(window)
    try:
        prop = w.get_full_property(d.intern_atom("WM_WINDOW_ROLE"), X.AnyPropertyType)
        return prop.value.decode() if prop else None
    except error.XError:
        return None
    finally:
        d.close()


def transient_for(window):
    """The X window a dialog is attached to, or None."""
    d, w = x_window(window)
    try:
        parent = w.get_wm_transient_for()
        return parent.id if parent else None
    finally:
        d.close()


def windows_by_label(pid):
    """{label: X window} of the visible browsing windows of the client."""
    found = {}
    for w in x_display.windows_of(pid, "Solvane"):
        label = role(w)
        if label:
            found[label] = w
    return found


def wait_for_labels(pid, labels, timeout=20.0):
    """Waits until the client's browsing windows are exactly `labels`; returns {label: window}."""
    wanted = set(labels)
    try:
        return wait_for(lambda: (lambda f: f if set(f) == wanted else None)(windows_by_label(pid)),
                                timeout, f"exactly the windows {sorted(wanted)}")
    except AssertionError:
        raise AssertionError(f"the windows are {windows_by_label(pid)}, not {sorted(wanted)}") from None


def _in_document(node, document):
    if document is None:
        return True
    import pyatspi

    parent = node
    while parent is not None:
        if parent.getRole() == pyatspi.ROLE_DOCUMENT_WEB and parent.name.startswith(document):
            return True
        parent = parent.parent
    return False


def element(ident, document=None, timeout=20.0):
    """The accessible of the page element with this id (in the document whose title starts
    with `document`, when given): waits for it to appear."""
    return wait_for(
        lambda: accessibility.find_accessible(lambda n: f"id:{ident}" in n.getAttributes() and _in_document(n, document)),
        timeout, f"the element #{ident}")


def heading(text, document=None, timeout=20.0):
    """The accessible of the heading that reads `text`: waits for it to appear."""
    import pyatspi

    return wait_for(
        lambda: accessibility.find_accessible(
            lambda n: n.getRole() == pyatspi.ROLE_HEADING and n.name == text and _in_document(n, document)),
        timeout, f"the heading {text!r}")


def extents(node):
    import pyatspi

    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def activate(node):
    """Presses a button or follows a link as assistive technology does."""
    node.queryAction().doAction(0)


def click(window, node, button=1, modifiers=()):
    """Brings `window` to the front and clicks the middle of `node`, holding `modifiers`."""
    subprocess.run(["xdotool", "windowraise", str(window)], check=True)
    x_display.focus_window(window)
    x, y, w, h = extents(node)
    argv = ["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)]
    for m in modifiers:
        argv += ["keydown", m]
    argv += ["click", str(button)]
    for m in reversed(modifiers):
        argv += ["keyup", m]
    subprocess.run(argv, check=True)


def document_titles():
    """The titles of the documents shown in the main frames of the client's windows."""
    import pyatspi

    titles = []
    app = accessibility.application("solvane")
    for frame in app or []:
        for node in accessibility.walk(frame):
            if node.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
                titles.append(node.name)
                break
    return titles
