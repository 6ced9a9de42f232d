"""The real client's life: one instance per user, the end of the program, start-up failures."""

import os
import shutil
import subprocess

import support


class Lifecycle(support.GuiTestCase):
    def test_second_launch_hands_over_and_brings_the_main_window_back(self):
        first = self.start_client()
        window = self.wait_for_window(first)
        support.wait_for_text(f"Version {support.version()}")
        # Without a window manager nothing can iconify a window; taking it off the screen
        # leaves it as hidden as a minimised one.
        subprocess.run(["xdotool", "windowunmap", "--sync", str(window)], check=True)
        self.assertEqual(support.windows_of(first.pid, "Solvane"), [], "hidden")

        # The launcher's token, as a Wayland launcher gives it: GTK only reads
        # DESKTOP_STARTUP_ID, yet the running instance must receive the token with the command
        # line (it raises the window with it, and says when the launch is complete).
        startup = support.StartupMessages()
        self.addCleanup(startup.close)
        token = f"solvane-test-{os.getpid()}"  # opaque, as Wayland tokens are (no X11 _TIME)
        second = self.start_client(XDG_ACTIVATION_TOKEN=token)
        self.assertEqual(second.wait(timeout=10), 0)
        # The running instance restores, shows and focuses its main window.
        support.wait_for(lambda: support.windows_of(first.pid, "Solvane") == [window], what="the window shown again")
        support.wait_for(lambda: support.focused_window() == window, what="the window focused")
        support.wait_for(lambda: f'remove: ID="{token}"' in startup.read(),
                         what=f"the launch of {token} announced complete")
        self.assertEqual(support.windows_of(second.pid), [], "the second launch opens no window")
        self.assertIsNone(first.process.poll())

    def test_closing_the_last_window_ends_the_program_with_status_0(self):
        client = self.start_client()
        window = self.wait_for_window(client)
        support.wait_for_text(f"Version {support.version()}")
        support.close_window(window, client.pid)
        self.assertEqual(client.wait(timeout=20), 0)

    def test_a_window_state_file_that_cannot_be_ours_is_ignored_and_start_up_goes_on(self):
        path = self.user.config_file(".window-state.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)

        def size_at_start():
            client = self.start_client()
            window = self.wait_for_window(client)
            geometry = support.window_geometry(window)
            self.stop(client)
            return geometry["WIDTH"], geometry["HEIGHT"]

        default = size_at_start()  # no file: the builder's size
        # Regression: the file was read with a plain blocking read on the main thread, so
        # a FIFO at its path held start-up for good.
        cases = [
            ("a FIFO", lambda: os.mkfifo(path)),
            ("a folder", lambda: os.mkdir(path)),
            ("a huge file", lambda: open(path, "wb").truncate(4 << 30)),
        ]
        for what, make in cases:
            with self.subTest(case=what):
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                elif os.path.lexists(path):
                    os.unlink(path)
                make()
                self.assertEqual(size_at_start(), default)


if __name__ == "__main__":
    support.main()
