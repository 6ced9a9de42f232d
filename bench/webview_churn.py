#!/usr/bin/python3
"""How much the UI process of a bare WebKitGTK program grows per web view built and
destroyed, with none of the client's code: the figure beside which the all-day benchmark's
window cycles are read.

    bench/webview_churn.py [WINDOWS] [--scripts] [--menu-bar] [--find-bar]
    (default 200; run it inside a display, e.g. xvfb-run)

Each cycle builds a window holding a new web view on the shared web context, loads a small
page and waits for it to finish, then destroys the window, as the client does for a
secondary window. With --scripts, each web view also gets a content manager of its own
holding a script, as each of the client's windows does; with --menu-bar, the windows are
application windows showing the application's menu bar (five menus of six items), as the
client's are; with --find-bar, each window also has an icon and, below the view, a hidden bar
with a search field and two buttons, as the client's have. The client turns WebKit's
shared-memory frames on where the machine has no GPU render node
(WEBKIT_DISABLE_DMABUF_RENDERER=1): set it here too to compare like with like. The UI process's resident size is printed after the first 10 cycles and
after the last, once the main loop is idle.
"""

import gc
import os
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GdkPixbuf, Gio, GLib, Gtk, WebKit2  # noqa: E402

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


def find_bar(view):
    """The view above a hidden bar: a search field and two buttons."""
    column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    column.pack_start(view, True, True, 0)
    bar = Gtk.Box()
    bar.pack_start(Gtk.SearchEntry(), False, False, 0)
    for label in ("Précédent", "Suivant"):
        bar.pack_start(Gtk.Button(label=label), False, False, 0)
    revealer = Gtk.Revealer()
    revealer.add(bar)
    column.pack_start(revealer, False, False, 0)
    return column


def cycle(context, scripts, application, icon):
    window = new_window(application)
    if icon:
        window.set_icon(icon)
    if scripts:
        content = WebKit2.UserContentManager()
        content.add_script(WebKit2.UserScript("window.marque = 1;", WebKit2.UserContentInjectedFrames.ALL_FRAMES,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
        view = WebKit2.WebView(web_context=context, user_content_manager=content)
    else:
        view = WebKit2.WebView(web_context=context)
    window.add(find_bar(view) if icon else view)
    window.show_all()
    loop = GLib.MainLoop()
    view.connect("load-changed", lambda _v, event: loop.quit() if event == WebKit2.LoadEvent.FINISHED else None)
    view.load_html(PAGE, "http://127.0.0.1/")
    loop.run()
    window.destroy()
    del view, window
    gc.collect()
    settle()


def churn(windows, scripts, application, icon):
    context = WebKit2.WebContext.get_default()
    keep = new_window(application)  # the main window stays open
    keep.add(WebKit2.WebView(web_context=context))
    keep.show_all()
    first = None
    for i in range(1, windows + 1):
        cycle(context, scripts, application, icon)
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
    icon = None
    if "--find-bar" in sys.argv[1:]:
        icon = GdkPixbuf.Pixbuf.new_from_file(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons",
                                                           "128x128.png"))
    if "--menu-bar" not in sys.argv[1:]:
        churn(windows, scripts, None, icon)
        return
    application = Gtk.Application(application_id="org.example.Churn", flags=Gio.ApplicationFlags.NON_UNIQUE)

    def started(app):
        for m in range(5):
            for i in range(6):
                app.add_action(Gio.SimpleAction.new(f"article-{m}-{i}", None))
        app.set_menubar(menu_bar())
        app.hold()
        churn(windows, scripts, app, icon)
        app.release()
        app.quit()

    application.connect("activate", started)
    application.run([])


if __name__ == "__main__":
    main()
