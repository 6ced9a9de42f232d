"""The page bridge on the real GTK backend, checked from the pages' side by bridge_app."""

import os

import support


class Bridge(support.GuiTestCase):
    def app(self):
        return os.path.join(support.BUILD_DIR, "tests", "bridge_app")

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
        self.assertEqual(support.windows_of(program.pid), [])


if __name__ == "__main__":
    support.main()
