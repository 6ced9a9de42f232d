"""axe-core on the real start page in the real WebKitGTK: each of its three modes, in the
light and in the dark appearance, breaks no rule. Every violation is printed with the
elements it concerns. axe is installed into the build folder when the tests are built."""

import json
import os
import subprocess

import support

APP = os.path.join(support.BUILD_DIR, "tests", "accessibilite_app")
AXE = os.path.join(support.BUILD_DIR, "axe-core", "node_modules", "axe-core", "axe.min.js")
# The page's background in each appearance, which shows the appearance was really applied.
APPEARANCES = (("clair", "Adwaita", "rgb(241, 240, 244)"), ("sombre", "Adwaita:dark", "rgb(19, 20, 26)"))
MODES = ("premier", "connexion", "injoignable")


class Accessibilite(support.GuiTestCase):
    def audit(self, mode, theme):
        program = self.start([APP, AXE, mode], popen={"stdout": subprocess.PIPE}, GTK_THEME=theme)
        out, _ = program.process.communicate(timeout=90)
        lines = [line for line in out.decode().splitlines() if line.startswith("{")]
        self.assertEqual(program.process.returncode, 0, program.stderr())
        self.assertTrue(lines, f"no report from axe: {program.stderr()}")
        return json.loads(lines[-1])

    def test_no_rule_is_broken_in_any_mode_or_appearance(self):
        self.assertTrue(os.path.exists(AXE), f"{AXE} is missing: build the tests (target axe_core) first")
        broken = []
        for appearance, theme, background in APPEARANCES:
            for mode in MODES:
                report = self.audit(mode, theme)
                self.assertNotIn("erreur", report)
                self.assertEqual(report["fond"], background, f"{mode} in the {appearance} appearance")
                print(f"{mode}, {appearance}: {report['regles']} rules, {len(report['violations'])} violations, "
                      f"to review by hand: {', '.join(report['incompletes']) or 'none'}")
                for violation in report["violations"]:
                    broken.append(f"{mode}, {appearance}: {violation['id']} ({violation['impact']}) {violation['aide']}")
                    broken += [f"    {element}" for element in violation["elements"]]
        self.assertEqual(broken, [], "\n" + "\n".join(broken))


if __name__ == "__main__":
    support.main()
