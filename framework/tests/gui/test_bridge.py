"""The page bridge on the real GTK backend, checked from the pages' side by bridge_app."""

import os

import programs
import x_display


class Bridge(programs.ProgramTestCase):
    def app(self):
        return os.path.join(os.environ["FRAMEWORK_TEST_PROGRAMS"], "bridge_app")

    def test_pages_get_exactly_what_the_access_rules_grant(self):
        program = self.start([self.app()])
        status = program.wait(timeout=90)
        out = program.stderr()
        self.assertEqual(status, 0, out)

    def test_a_failing_setup_step_ends_the_program_with_its_text(self):
        program = self.start([self.app(), "fail-setup"])
        status = program.wait(timeout=60)
        self.assertEqual(status, -6, "the program aborts")
        self.assertIn("Failed to setup app: la fenêtre n'a pas pu être créée\n", program.stderr())
        self.assertEqual(x_display.windows_of(program.pid), [])

    # Regression: an exception thrown by the set-up step, or in a web view's handler, was
    # swallowed at the C boundary; the program ran on without a window, or with the
    # handler's step half done.
    def test_a_set_up_step_that_throws_ends_like_one_that_fails(self):
        program = self.start([self.app(), "throw-in-setup"])
        status = program.wait(timeout=60)
        self.assertEqual(status, -6, "the program aborts")
        self.assertIn("Failed to setup app: la mise en place a levé une exception\n", program.stderr())
        self.assertEqual(x_display.windows_of(program.pid), [])

    def test_an_exception_in_a_web_view_handler_ends_the_program_with_its_text(self):
        program = self.start([self.app(), "throw-in-handler"])
        status = program.wait(timeout=60)
        self.assertEqual(status, -6, "the program aborts")
        self.assertIn("uncaught exception in a GTK or WebKit callback: gestionnaire cassé\n", program.stderr())


if __name__ == "__main__":
    programs.main()
