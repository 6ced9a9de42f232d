"""Spell checking in a server's form, with the real client on a local server: French words
typed in a text area are left alone and misspelt ones are underlined; the language of the
user's locale is checked after French. What is underlined is read on screen, text area by
text area: the checker's mark is the only red the page can show."""

import os
import subprocess

import servers
import support

PAGE = """<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>Formulaire</title>
<style>
  body { margin: 0; background: #fff; }
  textarea { display: block; margin: 16px; width: 700px; height: 56px; font: 24px sans-serif; color: #000;
             background: #fff; border: 1px solid #888; caret-color: transparent; }
</style></head>
<body>
  <textarea aria-label="francais"></textarea>
  <textarea aria-label="anglais"></textarea>
  <textarea aria-label="fautes"></textarea>
</body></html>
"""

WORDS = {
    "francais": "bonjour la maison est belle ",
    "anglais": "the weather ",
    "fautes": "bonjuor la maisonn ",
}


class FormPage(servers.OnePageHandler):
    PAGE = PAGE


def text_area(name):
    import pyatspi

    return support.find_accessible(
        lambda n: n.name == name and n.getState().contains(pyatspi.STATE_EDITABLE)
        and n.getState().contains(pyatspi.STATE_SHOWING))


def red_pixels(shot, extents):
    """Pixels of the text area's inside, on the root window's screenshot, that are red."""
    x, y, width, height = extents
    dump = subprocess.run(["convert", shot, "-crop", f"{width - 4}x{height - 4}+{x + 2}+{y + 2}", "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return sum(1 for i in range(0, len(dump), 3) if dump[i] >= 150 and dump[i + 1] <= 110 and dump[i + 2] <= 110)


class Orthographe(support.GuiTestCase):
    def marks_after_typing(self, **env):
        import pyatspi

        support.write_personal_choice(self.user, self.start_page_server(FormPage))
        client = self.start_client(**env)
        window = self.wait_for_window(client)
        support.focus_window(window)
        areas = {name: support.wait_for(lambda n=name: text_area(n), what=f"the text area {name}") for name in WORDS}
        for name, words in WORDS.items():
            support.click(areas[name])
            support.wait_for(lambda n=name: areas[n].getState().contains(pyatspi.STATE_FOCUSED), what=f"{name} focused")
            support.type_text(words, window)
            support.wait_for(lambda n=name: areas[n].queryText().getText(0, -1) == WORDS[n], what=f"{name} typed")
        support.click(areas["francais"])  # leaving the last area checks its last word too
        extents = {name: area.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for name, area in areas.items()}

        shot = os.path.join(self.user.root, "formulaire.png")
        previous = {}

        def marked_and_settled():
            # The marks come as the checker answers: two looks alike with the misspelt
            # words marked.
            support.screenshot(shot)
            now = {name: red_pixels(shot, extents[name]) for name in WORDS}
            settled = now == previous and now["fautes"] > 0
            previous.update(now)
            return now if settled else None

        counts = support.wait_for(marked_and_settled, 20, "the misspelt words underlined")
        os.makedirs(os.path.join(support.BUILD_DIR, "screenshots"), exist_ok=True)
        os.replace(shot, os.path.join(support.BUILD_DIR, "screenshots", f"orthographe-{env.get('LANG', 'C')}.png"))
        self.stop(client)
        return counts

    def test_french_first(self):
        counts = self.marks_after_typing()
        self.assertEqual(counts["francais"], 0, counts)
        self.assertGreater(counts["anglais"], 0, f"English is not French: {counts}")
        self.assertGreater(counts["fautes"], 0, counts)

    def test_then_the_language_of_the_users_locale(self):
        counts = self.marks_after_typing(LANG="en_US.UTF-8")
        self.assertEqual((counts["francais"], counts["anglais"]), (0, 0), counts)
        self.assertGreater(counts["fautes"], 0, f"still checked in French: {counts}")


if __name__ == "__main__":
    support.main()
