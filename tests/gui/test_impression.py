"""Printing from a server page with the real client and the demonstration server: the
print dialog opens on the window whose page called window.print(), remembers the printer
chosen last, and the page printed to a file has no margin of the application's."""

import os
import subprocess

import navigateur
import support

HEADER = (0x1F, 0x4E, 0x79)  # the demonstration pages' banner
BACKGROUND = (0xF4, 0xF6, 0xF8)  # their body


def pixels(pdf, points):
    """Colours of the first page of `pdf` at `points` (x, y in pixels at 36 dpi; negative
    counts from the right or bottom edge)."""
    prefix = pdf + "-page"
    subprocess.run(["pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile", pdf, prefix], check=True)
    with open(prefix + ".ppm", "rb") as f:
        magic, size, depth, data = f.read().split(b"\n", 3)
    assert magic == b"P6" and depth == b"255"
    width, height = map(int, size.split())
    colours = []
    for x, y in points:
        x, y = x % width, y % height
        i = (y * width + x) * 3
        colours.append(tuple(data[i:i + 3]))
    return colours


def close_to(colour, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Impression(support.GuiTestCase):
    def setUp(self):
        super().setUp()
        # The print dialog proposes a file in the working directory: keep it in the test's HOME.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.user.home)

    def print_to_file(self, client, window, remembered):
        """Prints through the dialog that opened on `window`, to a PDF file; returns its path.
        `remembered`: the printer chosen last time is already selected."""
        import pyatspi

        dialog = support.wait_for(lambda: support.windows_of(client.pid, "Print"), what="the print dialog")[0]
        self.assertEqual(navigateur.transient_for(dialog), window, "the dialog is attached to the printing window")
        cell = support.wait_for(
            lambda: support.find_accessible(lambda n: n.getRoleName() == "table cell" and n.name == "Print to File"),
            what="the Print to File printer")
        if remembered:
            support.wait_for(lambda: cell.getState().contains(pyatspi.STATE_SELECTED),
                             what="the printer of the previous print to be selected")
        else:
            navigateur.click(dialog, cell)
        target = support.wait_for(
            lambda: support.find_accessible(lambda n: n.getRoleName() == "push button" and n.name.endswith(".pdf")),
            what="the output file").name
        if target.startswith("~/"):
            target = os.path.join(self.user.home, target[2:])
        navigateur.activate(support.dialog_button("Print"))
        support.wait_for(lambda: not support.windows_of(client.pid, "Print"), what="the dialog to close")
        support.wait_for(lambda: subprocess.run(["pdfinfo", target], capture_output=True).returncode == 0,
                         timeout=30, what=f"a complete {target}")
        return target

    def test_window_print_opens_the_dialog_on_the_calling_window_and_prints_without_margins(self):
        cases = [
            # (window of the page, its print button, what the page shows)
            ("principale", "bouton-imprimer", "Accueil – Solvane"),
            ("fenetre-1", "bouton-imprimer-fenetre", "Fenêtre secondaire – Solvane"),
        ]
        self.open_demo()
        client = self.client
        navigateur.activate(navigateur.element("bouton-fenetre"))
        windows = navigateur.wait_for_labels(client.pid, ["principale", "fenetre-1"])

        for number, (label, button, document) in enumerate(cases):
            with self.subTest(window=label):
                # The other window has the focus: the page's own window prints all the same.
                support.focus_window(windows["fenetre-1" if label == "principale" else "principale"])
                navigateur.activate(navigateur.element(button, document=document))
                pdf = self.print_to_file(client, windows[label], remembered=number > 0)
                top_left, top_right, left, right = pixels(pdf, [(1, 1), (-2, 1), (1, 20), (-2, 20)])
                # The banner and the page's background reach the paper's edges: no margin.
                self.assertTrue(close_to(top_left, HEADER, 8) and close_to(top_right, HEADER, 8),
                                f"top corners {top_left} {top_right}")
                self.assertTrue(close_to(left, BACKGROUND, 3) and close_to(right, BACKGROUND, 3),
                                f"left and right edges {left} {right}")
                os.remove(pdf)
        self.assertEqual(self.user.opened_urls(), [])


if __name__ == "__main__":
    support.main()
