"""The accessibility tree (AT-SPI) of the programs under test: their texts, nodes and dialog
buttons, read as assistive technologies read them."""

from waiting import wait_for


def application(name):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def accessible_texts(app_name="solvane"):
    """Every name and text content under the application's accessible tree."""
    app = application(app_name)
    texts = []
    for node in walk(app):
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
    for node in walk(application(app_name)):
        try:
            if predicate(node):
                return node
        except Exception:
            pass
    return None


def wait_for_text(fragment, app_name="solvane", timeout=20.0):
    return wait_for(lambda: any(fragment in t for t in accessible_texts(app_name)), timeout, f"text {fragment!r}")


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
