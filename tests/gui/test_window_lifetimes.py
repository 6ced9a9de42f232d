"""Window handlers never outlive their window, checked by window_lifetimes_app on the real
GTK backend."""

import os

import support


class WindowLifetimes(support.GuiTestCase):
    # Regression: the print dialog was opened from the loop for a window that had closed
    # in the meantime.
    def test_a_print_for_a_window_closed_before_its_dialog_does_nothing(self):
        program = self.start([os.path.join(support.BUILD_DIR, "tests", "window_lifetimes_app")])
        status = program.wait(timeout=60)
        self.assertEqual(status, 0, program.stderr())


if __name__ == "__main__":
    support.main()
