"""Waiting in the GUI tests: a condition polled until a deadline, never a fixed sleep."""

import time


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
