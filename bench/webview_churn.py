#!/usr/bin/python3
"""How much the UI process of a bare WebKitGTK program grows per web view built and
destroyed, with none of the client's code: the figure beside which the all-day benchmark's
window cycles are read.

    bench/webview_churn.py [WINDOWS] [--scripts] [--menu-bar]
    (default 200; run it inside a display, e.g. xvfb-run)

Each cycle builds a window holding a new web view on the shared web context, loads a small
page and waits for it to finish, then destroys the window, as the client does for a
secondary window. With --scripts, each web view also gets a content manager of its own
holding a script, as each of the client's windows does; with --menu-bar, the windows are
application windows showing the application's menu bar (five menus of six items), as the
client's are. The UI process's resident size is printed after the first 10 cycles and
after the last, once the main loop is idle.
"""

import gc
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

PAGE = "<!doctype html><html lang=fr><meta charset=utf-8><title>Page</title><p>Une fenêtre de plus.</p></html>"


def resident_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def settle():
    while Gtk.events_pending():
        Gtk.main_iteration()


def new_window(application):
    if application is None:
        return Gtk.Window(default_width=1280, default_height=820)
    return Gtk.ApplicationWindow(application=application, default_width=1280, default_height=820)


def menu_bar():
    bar = Gio.Menu()
    for m in range(5):
        menu = Gio.Menu()
        for i in range(6):
            menu.append(f"Article {m}.{i}", f"app.article-{m}-{i}")
        bar.append_submenu(f"Menu {m}", menu)
    return bar


def cycle(context, scripts, application):
    window = new_window(application)
    if scripts:
        content = WebKit2.UserContentManager()
        content.add_script(WebKit2.UserScript("window.marque = 1;", WebKit2.UserContentInjectedFrames.ALL_FRAMES,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
        view = WebKit2.WebView(web_context=context, user_content_manager=content)
    else:
        view = WebKit2.WebView(web_context=context)
    window.add(view)
    window.show_all()
    loop = GLib.MainLoop()
    view.connect("load-changed", lambda _v, event: loop.quit() if event == WebKit2.LoadEvent.FINISHED else None)
    view.load_html(PAGE, "http://127.0.0.1/")
    loop.run()
    window.destroy()
    del view, window
    gc.collect()
    settle()


def churn(windows, scripts, application):
    context = WebKit2.WebContext.get_default()
    keep = new_window(application)  # the main window stays open
    keep.add(WebKit2.WebView(web_context=context))
    keep.show_all()
    first = None
    for i in range(1, windows + 1):
        cycle(context, scripts, application)
        if i == 10:
            first = resident_mib()
            print(f"after 10 windows: UI RSS {first:.1f} MiB", flush=True)
    last = resident_mib()
    print(f"after {windows} windows: UI RSS {last:.1f} MiB; "
          f"{(last - first) * 1024 / (windows - 10):.1f} KiB per window")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    windows = int(args[0]) if args else 200
    scripts = "--scripts" in sys.argv[1:]
    if "--menu-bar" not in sys.argv[1:]:
        churn(windows, scripts, None)
        return
    application = Gtk.Application(application_id="org.example.Churn", flags=Gio.ApplicationFlags.NON_UNIQUE)

    def started(app):
        for m in range(5):
            for i in range(6):
                app.add_action(Gio.SimpleAction.new(f"article-{m}-{i}", None))
        app.set_menubar(menu_bar())
        app.hold()
        churn(windows, scripts, app)
        app.release()
        app.quit()

    application.connect("activate", started)
    application.run([])


if __name__ == "__main__":
    main()
