"""Window handlers never outlive their window, checked by window_lifetimes_app on the real
GTK backend."""

import os

import programs


class WindowLifetimes(programs.ProgramTestCase):
    # Regression: the print dialog was opened from the loop for a window that had closed
    # in the meantime.
    def test_a_print_for_a_window_closed_before_its_dialog_does_nothing(self):
        program = self.start([os.path.join(os.environ["FRAMEWORK_TEST_PROGRAMS"], "window_lifetimes_app")])
        status = program.wait(timeout=60)
        self.assertEqual(status, 0, program.stderr())


if __name__ == "__main__":
    programs.main()
