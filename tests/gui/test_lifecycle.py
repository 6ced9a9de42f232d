"""The real client's life: one instance per user, the end of the program, start-up failures."""

import subprocess

import support


class Lifecycle(support.GuiTestCase):
    def test_second_launch_hands_over_and_brings_the_main_window_back(self):
        first = self.start_client()
        window = self.wait_for_window(first)
        support.wait_for_text("Version 1.0.1")
        # Without a window manager nothing can iconify a window; taking it off the screen
        # leaves it as hidden as a minimised one.
        subprocess.run(["xdotool", "windowunmap", "--sync", str(window)], check=True)
        self.assertEqual(support.windows_of(first.pid, "Solvane"), [], "hidden")

        second = self.start_client()
        self.assertEqual(second.wait(timeout=10), 0)
        # The running instance restores, shows and focuses its main window.
        support.wait_for(lambda: support.windows_of(first.pid, "Solvane") == [window], what="the window shown again")
        support.wait_for(lambda: support.focused_window() == window, what="the window focused")
        self.assertEqual(support.windows_of(second.pid), [], "the second launch opens no window")
        self.assertIsNone(first.process.poll())

    def test_closing_the_last_window_ends_the_program_with_status_0(self):
        client = self.start_client()
        window = self.wait_for_window(client)
        support.wait_for_text("Version 1.0.1")
        support.close_window(window, client.pid)
        self.assertEqual(client.wait(timeout=20), 0)


if __name__ == "__main__":
    support.main()
