"""The server's cookies outlive the client: cookies with an expiry, set by the server, come
back on the first request after a window-manager close and after a quit."""

import threading

import navigateur
import servers
import support


class CookieServer(servers.PageHandler):
    """A Solvane server that signs the user in with a cookie kept one day and numbers the
    visits in another; it records the Cookie header of every page request."""

    seen = []  # Cookie headers of the requests of "/", in order
    lock = threading.Lock()

    def do_GET(self):
        headers = []
        if self.path == "/api/bureau":
            body, kind = servers.CHECK_ANSWER, "application/json"
        else:
            cookie = self.headers.get("Cookie", "")
            with self.lock:
                self.seen.append(cookie)
                visit = len(self.seen)
            body = '<!doctype html><html lang="fr"><meta charset="utf-8"><title>Compte</title><p>Page du compte</p>'
            body, kind = body.encode(), "text/html; charset=utf-8"
            if "connexion=" not in cookie:
                headers.append(("Set-Cookie", "connexion=ouverte; Max-Age=86400; Path=/; HttpOnly; SameSite=Lax"))
            headers.append(("Set-Cookie", f"visite={visit}; Max-Age=86400; Path=/"))
        self.answer(body, kind, headers)


class Cookies(support.GuiTestCase):
    def visit(self):
        """Starts the client and waits for its page; the Cookie header it was asked with."""
        with CookieServer.lock:
            before = len(CookieServer.seen)

        def requested():
            with CookieServer.lock:
                return (CookieServer.seen[before],) if len(CookieServer.seen) > before else None

        client = self.start_client()
        cookie = support.wait_for(requested, what="the client's first page request")[0]
        support.wait_for_text("Page du compte")
        return client, cookie

    # Regression: the cookies were kept in memory only, so a login was lost at every start.
    def test_cookies_with_an_expiry_survive_a_close_and_a_quit(self):
        CookieServer.seen = []
        support.write_personal_choice(self.user, self.start_page_server(CookieServer))

        client, cookie = self.visit()
        self.assertEqual(cookie, "")
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]
        support.close_window(principale, client.pid)  # as the window manager's close button
        self.assertEqual(client.wait(timeout=20), 0)
        self.stop(client)

        client, cookie = self.visit()
        self.assertEqual(sorted(cookie.split("; ")), ["connexion=ouverte", "visite=1"])
        principale = navigateur.wait_for_labels(client.pid, ["principale"])["principale"]
        support.focus_window(principale)
        support.key("ctrl+q", window=principale, closes=True)  # "Quitter Solvane"
        self.assertEqual(client.wait(timeout=20), 0)
        self.stop(client)

        client, cookie = self.visit()
        self.assertEqual(sorted(cookie.split("; ")), ["connexion=ouverte", "visite=2"])


if __name__ == "__main__":
    support.main()
