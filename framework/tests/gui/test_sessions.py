"""The harness's display sessions keep to themselves: two at once, Wayland ones included,
each reach an accessibility bus of their own, which the windows under test are read through."""

import os
import re
import subprocess
import sys
import unittest

import programs

HARNESS = os.path.dirname(os.path.abspath(programs.__file__))

# Prints the session's accessibility bus address and runtime folder, then holds the
# session open until its standard input closes.
REPORT_AND_HOLD = ("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                   "--method org.a11y.Bus.GetAddress && echo \"$XDG_RUNTIME_DIR\" && read _")


class Sessions(unittest.TestCase):
    def open_session(self, display):
        """Opens a session on a display of that kind; answers the socket of its
        accessibility bus and its runtime folder, while it stays open until the test ends."""
        env = dict(os.environ, FRAMEWORK_TEST_DISPLAY=display)
        session = subprocess.Popen(
            [sys.executable, os.path.join(HARNESS, "virtual_display.py"), "dbus-run-session",
             f"--config-file={os.path.join(HARNESS, 'session-bus', 'session.conf')}", "--", "sh", "-c", REPORT_AND_HOLD],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(session.stdout.close)
        self.addCleanup(session.wait, timeout=30)
        self.addCleanup(session.stdin.close)
        answer, runtime = session.stdout.readline(), session.stdout.readline().strip()
        socket = re.search(r"unix:path=([^,']+)", answer)
        self.assertIsNotNone(socket, f"no accessibility bus address in {answer!r}")
        return socket.group(1), runtime

    def test_two_sessions_at_once_have_their_own_accessibility_bus(self):
        for displays in (("wayland", "wayland"), ("wayland", "x11"), ("x11", "x11")):
            with self.subTest(displays=displays):
                sessions = [self.open_session(display) for display in displays]
                self.assertNotEqual(sessions[0][0], sessions[1][0], "two sessions share one accessibility bus")
                for socket, runtime in sessions:
                    self.assertTrue(runtime, "the session has no runtime folder of its own")
                    self.assertTrue(socket.startswith(runtime + "/"), f"{socket} is outside {runtime}")
                self.doCleanups()
                for _, runtime in sessions:
                    self.assertFalse(os.path.exists(runtime), "the runtime folder outlives its session")


if __name__ == "__main__":
    programs.main()
