"""What a server's page can reach, with the real client: its web process runs in WebKit's
sandbox and sees nothing of the home folder (the client still starts, unsandboxed and
saying so, where the sandbox cannot run); every permission a page asks for is decided at
once by the client's table: the server's notifications are granted and reach the
notification service as the application's, everything else is denied, and so are
notifications asked from a frame of another origin."""

import json
import os
import subprocess
import threading

import navigateur
import servers
import support

SANDBOX_MESSAGE = "the web pages run without their sandbox"

# Every request answers within a few seconds here or is reported as still waiting: a
# request the client left to WebKit's defaults (a prompt nobody sees) stays waiting.
PERMISSIONS_PAGE = r"""<!doctype html><html lang="fr"><meta charset="utf-8"><title>Autorisations</title>
<p>Page des autorisations</p>
<button id="demander">Demander</button>
<iframe id="cadre" sandbox="allow-scripts" style="width: 400px; height: 120px" srcdoc="
  <button id='demander-cadre' style='width: 100%; height: 100px'>Demander depuis le cadre</button>
  <script>
  document.getElementById('demander-cadre').addEventListener('click', () => {
    Notification.requestPermission().then((p) => parent.postMessage(p, '*'),
                                          (e) => parent.postMessage('denied: ' + e, '*'));
  });
  </script>"></iframe>
<script>
// The frame's srcdoc is sandboxed without allow-same-origin: an opaque origin, another
// origin than the server's, inside the server's own page.
const frameAnswer = new Promise((done) => window.addEventListener("message", (event) => done(event.data)));
const waiting = (promise) => Promise.race([promise, new Promise((done) => setTimeout(() => done("waiting"), 4000))]);
const denied = (error) => "denied: " + (error && (error.name || error.code || error));
// WebKit lets a page ask for notifications only from a user's gesture: the test clicks
// the frame's button, then this one.
document.getElementById("demander").addEventListener("click", async () => {
  const results = {};
  try {
    results.frame_notifications = await waiting(frameAnswer);
    results.notifications = await waiting(Notification.requestPermission());
    results.notification_permission = Notification.permission;
    new Notification("Rappel", { body: "Réunion à 14 h" });
    results.geolocation = await waiting(new Promise((done) => navigator.geolocation.getCurrentPosition(
        () => done("granted"), (error) => done("denied: " + error.code))));
    const media = (constraints) => navigator.mediaDevices
        ? waiting(navigator.mediaDevices.getUserMedia(constraints).then(() => "granted", denied))
        : "denied: no media devices";
    results.camera = await media({ video: true });
    results.microphone = await media({ audio: true });
    results.query_geolocation = (await navigator.permissions.query({ name: "geolocation" })).state;
    results.query_notifications = (await navigator.permissions.query({ name: "notifications" })).state;
  } catch (error) {
    results.error = String(error);
  }
  await fetch("/rapport", { method: "POST", body: JSON.stringify(results) });
});
</script></html>"""


class PermissionsServer(servers.PageHandler):
    report = None
    reported = threading.Event()

    def do_GET(self):
        if self.path == "/api/bureau":
            self.answer(servers.CHECK_ANSWER, "application/json")
        else:
            self.answer(PERMISSIONS_PAGE.encode(), "text/html; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        PermissionsServer.report = json.loads(self.rfile.read(length))
        PermissionsServer.reported.set()
        self.answer(b"", "text/plain")


def web_processes(pid):
    def command(p):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                return f.read().split(b"\0")[0]
        except OSError:
            return b""
    return [p for p in support.descendants(pid) if command(p).endswith(b"WebKitWebProcess")]


class ContenuWeb(support.GuiTestCase):
    def planted_secret(self):
        path = os.path.join(self.user.home, "secret.txt")
        with open(path, "w") as f:
            f.write("à ne pas lire")
        return path

    def sees(self, pid, path):
        """Whether process `pid` finds `path` through its own view of the file system."""
        return os.path.exists(f"/proc/{pid}/root{path}")

    def test_the_web_process_of_a_server_page_sees_nothing_of_the_home_folder(self):
        secret = self.planted_secret()
        self.open_demo()
        web_pids = support.wait_for(lambda: web_processes(self.client.pid), 15, "the web process")
        # The client itself sees the file: the look through /proc works.
        self.assertTrue(self.sees(self.client.pid, secret))
        for pid in web_pids:
            with self.subTest(web_process=pid):
                self.assertFalse(self.sees(pid, secret), "the web process sees the home folder")
                self.assertFalse(self.sees(pid, self.user.config_file("serveur.json")))
                self.assertTrue(self.sees(pid, "/usr/share"), "the system folders are there to read")
        self.assertNotIn(SANDBOX_MESSAGE, self.client.stderr())

    def test_where_the_sandbox_cannot_run_the_client_still_shows_its_server_and_says_so(self):
        # A machine that cannot make the sandbox's namespaces, as bubblewrap then behaves:
        # it fails at once. Put over the real one in a mount namespace of the client's own.
        failing = os.path.join(self.user.root, "bwrap")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n")
        os.chmod(failing, 0o755)
        self.server = self.start_demo_server()
        support.write_personal_choice(self.user, self.server.url)
        self.client = self.start(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  f'mount --bind "{failing}" /usr/bin/bwrap && exec "$0"', support.CLIENT])
        try:
            support.wait_for_text("Bienvenue sur le serveur de démonstration", timeout=30)
        except AssertionError:
            raise AssertionError(f"no home page; the client said: {self.client.stderr()}") from None
        said = self.client.stderr()
        self.assertEqual(said.count(SANDBOX_MESSAGE), 1, said)
        self.assertIn("No permissions to create new namespace", said)

    def test_every_permission_a_page_asks_for_is_decided_at_once_by_the_clients_table(self):
        self.start_notification_daemon()
        PermissionsServer.reported.clear()
        support.write_personal_choice(self.user, self.start_page_server(PermissionsServer))
        self.client = self.start_client()
        support.wait_for_text("Page des autorisations", timeout=30)
        window = navigateur.wait_for_labels(self.client.pid, ["principale"])["principale"]
        navigateur.click(window, navigateur.element("demander-cadre"))
        navigateur.click(window, navigateur.element("demander"))
        self.assertTrue(PermissionsServer.reported.wait(60), f"the page's report; the client said: "
                                                            f"{self.client.stderr()}")
        report = PermissionsServer.report
        self.assertNotIn("error", report)
        expected = {
            "frame_notifications": "denied",
            "notifications": "granted",
            "notification_permission": "granted",
            "geolocation": "denied: 1",  # PERMISSION_DENIED
            "camera": "denied",
            "microphone": "denied",
            "query_geolocation": "denied",
            "query_notifications": "granted",
        }
        for request, answer in expected.items():
            with self.subTest(request=request):
                self.assertTrue(str(report.get(request)).startswith(answer), f"{request}: {report.get(request)}")
        # The page's notification reached the notification service, under the client's name.
        notifications = support.wait_for(lambda: self.notify_calls(), 10, "the page's notification")
        self.assertEqual([(n[3], n[4]) for n in notifications], [("Rappel", "Réunion à 14 h")])
        title = subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True, text=True,
                               check=True).stdout.strip()
        self.assertEqual(notifications[0][0], title, "sent under the application's name, not the web engine's")

        # Clicking it brings back the window whose page sent it. Without a window manager
        # nothing can iconify a window; taking it off the screen hides it as well.
        subprocess.run(["xdotool", "windowunmap", "--sync", str(window)], check=True)
        self.assertEqual(support.windows_of(self.client.pid, "Solvane"), [])
        self.click_notification(1)  # the daemon numbers notifications from 1
        support.wait_for(lambda: support.windows_of(self.client.pid, "Solvane") == [window],
                         what="the window shown again")
        support.wait_for(lambda: support.focused_window() == window, what="the window focused")

    def click_notification(self, number):
        """What the notification service says when the user clicks the notification's body."""
        from gi.repository import GLib, Gio

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.DBus.Mock", "EmitSignal",
                      GLib.Variant("(sssav)", ("org.freedesktop.Notifications", "ActionInvoked", "us",
                                               [GLib.Variant("u", number), GLib.Variant("s", "default")])),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


if __name__ == "__main__":
    support.main()
