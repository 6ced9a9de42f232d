"""A hostile server page against the real client: commands it was not granted, bodies too
large or malformed, an empty command name, the start page framed, file: and local-host
navigations, loops of invocations and of window.open. The client answers or refuses each,
opens nothing, stays responsive, and its thread count stays bounded."""

import json
import os
import threading

import navigateur
import servers
import support

HOSTILE = r"""<!doctype html><html lang="fr"><meta charset="utf-8"><title>Hostile</title>
<p>Page hostile</p>
<script>
(async () => {
  const bridge = window.__BRIDGE__;
  const results = {};
  const settle = (promise) => promise.then((value) => ({ answered: true, ok: true, value: value }),
                                           (error) => ({ answered: true, ok: false, error: String(error) }));
  const post = (path, body) =>
    fetch("ipc://localhost" + path, { method: "POST", headers: { "Content-Type": "text/plain" }, body: body })
      .then((response) => response.status);
  const frame = (src) => new Promise((done) => {
    const f = document.createElement("iframe");
    f.src = src;
    f.addEventListener("load", () => done(true));
    setTimeout(() => done(false), 5000);
    document.body.appendChild(f);
  });
  try {
    results.infos = await settle(bridge.invoke("infos"));
    results.enregistrer_serveur = await settle(bridge.invoke("enregistrer_serveur", { adresse: "https://ailleurs.example" }));
    results.reessayer = await settle(bridge.invoke("reessayer"));
    results.changer_de_serveur = await settle(bridge.invoke("changer_de_serveur"));
    results.notification = await settle(bridge.notification.notify("titre", "texte"));
    results.opener = await settle(bridge.opener.openUrl("https://example.org/"));
    results.no_name = await settle(post("", "{}"));
    results.root = await settle(post("/", "{}"));
    results.too_large = await settle(post("/imprimer", JSON.stringify({ x: "a".repeat(3 * 1024 * 1024) })));
    results.not_json = await settle(post("/imprimer", "imprimer=1"));
    results.a_list = await settle(post("/imprimer", "[]"));
    const loop = await Promise.all(Array.from({ length: 300 }, (_, i) => settle(bridge.invoke(i % 2 ? "infos" : "reessayer"))));
    results.invoke_loop = { answered: loop.filter((r) => r.answered && !r.ok).length };
    for (let i = 0; i < 300; i++) {
      for (const address of ["about:blank", "javascript:void(0)", "file:///etc/passwd", "file://app.localhost/etc/passwd",
                             "app://localhost/index.html"]) {
        window.open(address);
      }
    }
    results.start_page_framed = await frame("app://localhost/index.html");
    await frame("file:///etc/passwd");
    await frame("file://app.localhost/etc/passwd");
  } catch (error) {
    results.error = String(error);
  }
  await fetch("/rapport", { method: "POST", body: JSON.stringify(results) });
  location.href = "/fin";
})();
</script></html>"""


class HostileServer(servers.PageHandler):
    report = None
    reported = threading.Event()

    def do_GET(self):
        if self.path == "/api/bureau":
            body, kind = servers.CHECK_ANSWER, "application/json"
        elif self.path == "/fin":
            body, kind = '<!doctype html><meta charset="utf-8"><title>Fin</title><p>Fin des essais</p>'.encode(), "text/html"
        else:
            body, kind = HOSTILE.encode(), "text/html; charset=utf-8"
        self.answer(body, kind)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        HostileServer.report = json.loads(self.rfile.read(length))
        HostileServer.reported.set()
        self.answer(b"", "text/plain")


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class HostilePage(support.GuiTestCase):
    def test_a_hostile_page_gets_answers_or_refusals_and_the_client_holds(self):
        HostileServer.reported.clear()
        support.write_personal_choice(self.user, self.start_page_server(HostileServer))
        client = self.start_client()
        support.wait_for_text("Page hostile", timeout=30)
        threads_before = thread_count(client.pid)

        self.assertTrue(HostileServer.reported.wait(120), "every promise of the page settled")
        report = HostileServer.report
        self.assertNotIn("error", report)
        for refused in ("infos", "enregistrer_serveur", "reessayer", "changer_de_serveur", "notification", "opener"):
            with self.subTest(command=refused):
                self.assertEqual((report[refused]["answered"], report[refused]["ok"]), (True, False), report[refused])
                self.assertIn("not allowed to this page", report[refused]["error"])
        self.assertEqual(report["no_name"]["value"], 400)
        self.assertEqual(report["root"]["value"], 400)
        self.assertEqual(report["too_large"]["value"], 413)
        self.assertEqual(report["not_json"]["value"], 400)
        self.assertEqual(report["a_list"]["value"], 400)
        self.assertEqual(report["invoke_loop"]["answered"], 300)

        # Nothing opened, inside or outside; no dialog; the start page never shown framed.
        self.assertEqual(set(navigateur.windows_by_label(client.pid)), {"principale"})
        self.assertEqual(self.user.opened_urls(), [])
        texts = support.accessible_texts()
        self.assertFalse(any(f"Version {support.version()}" in t for t in texts),
                         "the framed start page reached its commands")
        self.assertEqual(support.windows_of(client.pid, "Changer de serveur"), [], "no dialog")

        # Still responsive (the page moves on to the server's next page), with as many
        # threads as before, give or take the runtime's few workers.
        support.wait_for_text("Fin des essais")
        self.assertLessEqual(thread_count(client.pid), threads_before + 8)
        self.assertIsNone(client.process.poll())


if __name__ == "__main__":
    support.main()
