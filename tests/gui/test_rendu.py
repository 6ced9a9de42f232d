"""How the web views hand their frames to the window, chosen from what the machine has:
where Mesa may only draw in software, the web process starts without the DMA-BUF path; a
choice the user already made in the environment is kept as it stands. Read from the
environment the real web process was started with."""

import os

import support


def web_process_environment(client_pid):
    """The environment of the client's web process, once it has one. The process is the
    client's grandchild or further down when it runs in its sandbox."""
    for pid in support.descendants(client_pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            if stat[stat.index("(") + 1:stat.rindex(")")] != "WebKitWebProces":
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
            return {k.decode(): v.decode("utf-8", "replace") for k, v in pairs}
        except (OSError, ValueError):
            continue
    return None


class Rendu(support.GuiTestCase):
    def test_software_only_drawing_leaves_the_dma_buf_path_unless_the_user_chose(self):
        # Whatever the machine under test has, forcing Mesa into software decides it.
        os.environ.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
        cases = [
            ("software only", {"LIBGL_ALWAYS_SOFTWARE": "1"}, "1"),
            ("the user's choice stands", {"LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, "0"),
        ]
        for name, env, expected in cases:
            with self.subTest(name):
                client = self.start_client(**env)
                try:
                    support.wait_for_text("Indiquez l'adresse du serveur de votre organisation", timeout=30)
                    environment = support.wait_for(lambda: web_process_environment(client.pid), what="a web process")
                    self.assertEqual(environment.get("WEBKIT_DISABLE_DMABUF_RENDERER"), expected)
                finally:
                    self.stop(client)  # the next case's client must not hand over to this one


if __name__ == "__main__":
    support.main()
