#!/usr/bin/python3
"""Start-up time and memory of the client beside MiniBrowser, the engine's own sample browser.

    bench/start_page_bench.py [BUILD_DIR] [RUNS]     (defaults: build, 9)

Every measurement gets its own X server, D-Bus session and empty HOME/XDG folders:
  client-start  BUILD_DIR/solvane, first launch, until "Version x.y.z" of its start page is shown
  mb-start      MiniBrowser on a file copy of that page in the same look, until the same text
  mb-exit       MiniBrowser --exit-after-load on that copy: exec to exit, the browser's own view
  client-demo   BUILD_DIR/solvane with a saved address of the demonstration server, until its
                home page is shown (server check, start page, then the server's page)
  mb-demo       MiniBrowser straight on the demonstration server's home page
"Shown" is seen from outside: a probe reads the accessibility tree every 10 ms until the text
is there (nothing is added to the client). The text appeared between the start of the
previous poll and that moment: the "probe resolution" printed with each figure. Then PSS is
summed over smaps_rollup of the program and all its descendants (UI, web and network
processes), at that moment and again once it has settled, with the tree's resident pages
counted once each ("tree alone"), which other WebKit programs running on the machine do not
change. Each run does all of the above with the default renderer and with
WEBKIT_DISABLE_DMABUF_RENDERER=1. Figures, not a test: nothing here passes or fails.
"""

import argparse
import datetime
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import harness  # noqa: E402
from process_tree import become_subreaper, footprint_kib, settled_pss, stop, tree_pss  # noqa: E402

POLL_INTERVAL = 0.010
DEADLINE = 60.0
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
DEMO_TEXT = "Bienvenue sur le serveur de démonstration"
RENDERERS = ("default", "no-dmabuf")
PROBE = "--probe"  # first argument of the copy of this program that runs inside each session


# ---- one measurement, inside its own session -------------------------------------------

class Watch:
    """Watches the accessibility tree of a program being started for a text.

    Every 10 ms a poll walks the tree. Until the web content is known, the walk starts at the
    program's application node and skips the leaves of its own widgets (buttons, labels);
    the program's own node that holds the first node served by another process (the web
    process) is kept, and later polls walk only below it, so that a browser with a large
    toolbar is not watched more slowly than a bare window. Keeping the holder rather than
    the web process's node follows a navigation that moves the page to a new web process.
    A children-changed event that brings the web content in saves a poll or two."""

    LEAVES = ("push button", "toggle button", "label", "icon", "text", "menu item", "separator")

    def __init__(self, text, argv, log):
        import pyatspi
        from gi.repository import GLib

        self.pyatspi, self.GLib = pyatspi, GLib
        self.text, self.argv, self.log = text, argv, log
        self.process = None
        self.content = None  # our program's node that holds the web content
        self.content_seen = None
        self.owners = {}  # node -> process id, asked once per node
        self.polls = 0
        self.previous_poll = None
        self.seen = None
        self.error = None
        # Bring the accessibility bus and registry up before the clock starts.
        self.desktop = pyatspi.Registry.getDesktop(0)
        list(self.desktop)

    def run(self):
        self.pyatspi.Registry.registerEventListener(self._event, "object:children-changed:add")
        self.GLib.idle_add(self._start)
        # Whatever happens inside, the loop ends.
        self.GLib.timeout_add_seconds(int(DEADLINE) + 5, self._give_up)
        # No idle callback that sleeps to hand the interpreter to other threads: there are none.
        self.pyatspi.Registry.start(gil=False)
        self.pyatspi.Registry.deregisterEventListener(self._event, "object:children-changed:add")

    def _give_up(self):
        self.error = self.error or "the watch did not end in time"
        self.pyatspi.Registry.stop()
        return False

    def _start(self):
        self.start = time.monotonic()
        try:
            self.process = subprocess.Popen(self.argv, stdout=self.log, stderr=self.log)
        except OSError as error:
            self.error = f"could not start: {error}"
            self.pyatspi.Registry.stop()
            return False
        self.GLib.timeout_add(int(POLL_INTERVAL * 1000), self._poll)
        return False

    def _foreign(self, node):
        """True for a node served by another process than our program (its web process)."""
        if node is None:
            return False
        if node not in self.owners:
            try:
                self.owners[node] = node.get_process_id()
            except Exception:
                return False
        return self.owners[node] != self.process.pid

    def _keep_content(self, node):
        if self.content is None:
            self.content = node
            self.content_seen = time.monotonic()

    def _event(self, event):
        try:
            if self.content is None and self.process is not None and self._foreign(event.any_data):
                # Only a child of our own program's tree counts.
                if event.source.get_process_id() == self.process.pid:
                    self._keep_content(event.source)
        except Exception:
            pass

    def _application(self):
        try:
            candidates = list(self.desktop)
        except Exception:
            return None
        for candidate in candidates:
            try:
                if candidate is not None and candidate.get_process_id() == self.process.pid:
                    return candidate
            except Exception:
                pass
        return None

    def _walk(self, node, parent=None, depth=0):
        if node is None or depth > 60:
            return
        yield node
        try:
            if self.content is None and parent is not None and self._foreign(node):
                self._keep_content(parent)
            elif node.getRoleName() in self.LEAVES and not self._foreign(node):
                return
            children = list(node)
        except Exception:
            return
        for child in children:
            yield from self._walk(child, node, depth + 1)

    def _holds_text(self, node):
        # The page's text lives in the web process; our program's own widgets are not read.
        try:
            if not self._foreign(node):
                return False
            if self.text in (node.name or ""):
                return True
            return self.text in node.queryText().getText(0, -1)
        except Exception:
            return False

    def _poll(self):
        try:
            return self._poll_once()
        except Exception as error:  # a callback that raised would silently stop the polls
            self.error = f"watch failed: {error!r}"
            self.pyatspi.Registry.stop()
            return False

    def _poll_once(self):
        poll = time.monotonic()
        self.polls += 1
        root = self.content if self.content is not None else self._application()
        if any(self._holds_text(node) for node in self._walk(root)):
            self.seen = time.monotonic()
        elif self.process.poll() is not None:
            self.error = f"exited with {self.process.returncode} before showing the text"
        elif poll - self.start > DEADLINE:
            self.error = "text not shown in time"
        else:
            self.previous_poll = poll
            return True
        self.pyatspi.Registry.stop()
        return False


def wait_for_file_text(path, deadline=15.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text.endswith("/"):
                return text
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    raise SystemExit(f"no address in {path}")


def probe(args):
    become_subreaper()
    home = os.environ["HOME"]
    record = {"name": args.name, "renderer": args.renderer}
    server = None
    argv = list(args.argv)
    if argv and argv[0] == "--":
        argv = argv[1:]
    if args.demo_server:
        ready = os.path.join(home, "demo.ready")
        server = subprocess.Popen([args.demo_server, "--port", "0", "--ready", ready,
                                   "--log", os.path.join(home, "demo.log")], stdout=subprocess.DEVNULL)
        url = wait_for_file_text(ready)
        argv = [a.replace("{url}", url) for a in argv]
        if args.save_address:
            harness.save_server_address(url)
    log = open(os.path.join(home, "program.log"), "wb")
    try:
        if args.text is None:
            start = time.monotonic()
            process = subprocess.Popen(argv, stdout=log, stderr=log)
            try:
                status = process.wait(timeout=DEADLINE)
                record.update(seconds=time.monotonic() - start, status=status)
            except subprocess.TimeoutExpired:
                record.update(error="did not exit")
                stop(process)
        else:
            watch = Watch(args.text, argv, log)
            try:
                watch.run()
                process = watch.process
                if watch.error is not None:
                    raise RuntimeError(watch.error)
                at_shown, _ = tree_pss(process.pid)
                (settled, by_name), steady = settled_pss(process.pid)
                start = watch.start
                record.update(seconds=watch.seen - start, polls=watch.polls,
                              # The text appeared after the previous poll had begun: the
                              # measure's resolution for this run.
                              resolution=watch.seen - (watch.previous_poll or start),
                              content_seconds=(watch.content_seen or watch.seen) - start,
                              pss_at_shown_kib=at_shown, pss_kib=settled, pss_by_process_kib=by_name,
                              pss_settled=steady, footprint_kib=footprint_kib(process.pid))
            except RuntimeError as error:
                record.update(error=str(error))
            finally:
                if watch.process is not None:
                    stop(watch.process)
    finally:
        log.close()
        if server is not None:
            stop(server)
    if "error" in record:
        with open(os.path.join(home, "program.log"), "rb") as f:
            record["log"] = f.read()[-2000:].decode("utf-8", "replace")
    with open(args.out, "a") as f:
        f.write(json.dumps(record) + "\n")


# ---- the table -------------------------------------------------------------------------

def figures(records, key):
    return harness.spread(r.get(key) for r in records)


def summary(results):
    with open(results) as f:
        records = [json.loads(line) for line in f if line.strip()]
    failures = [r for r in records if "error" in r]
    for r in failures:
        print(f"FAILED {r['name']} ({r['renderer']}): {r['error']}\n{r.get('log', '')}", file=sys.stderr)

    def group(name, renderer):
        return [r for r in records if r["name"] == name and r["renderer"] == renderer and "error" not in r]

    def cell(stats, scale, unit, digits):
        if stats is None:
            return "n/a"
        median, low, high, n = stats
        f = f"{{:.{digits}f}}"
        return f"{f.format(median * scale)} {unit} ({f.format(low * scale)}–{f.format(high * scale)}, n={n})"

    rows = [
        ("client-start", "client: exec → start page shown"),
        ("mb-start", "MiniBrowser: exec → same page shown"),
        ("mb-exit", "MiniBrowser --exit-after-load: exec → exit"),
        ("client-demo", "client: exec → demo server's page shown"),
        ("mb-demo", "MiniBrowser: exec → demo server's page shown"),
    ]
    for renderer in RENDERERS:
        title = "default renderer" if renderer == "default" else "WEBKIT_DISABLE_DMABUF_RENDERER=1"
        print(f"\n== {title} ==  median (min–max, runs)")
        for name, label in rows:
            g = group(name, renderer)
            print(f"{label:47s} {cell(figures(g, 'seconds'), 1000, 'ms', 0)}")
            if name != "mb-exit":
                print(f"{'    web content first in the tree':47s} {cell(figures(g, 'content_seconds'), 1000, 'ms', 0)}")
                print(f"{'    probe resolution':47s} {cell(figures(g, 'resolution'), 1000, 'ms', 0)}")
                print(f"{'    PSS of the process tree, at shown':47s} {cell(figures(g, 'pss_at_shown_kib'), 1 / 1024, 'MiB', 1)}")
                steady = sum(1 for r in g if r.get("pss_settled"))
                print(f"{'    PSS of the process tree, settled':47s} {cell(figures(g, 'pss_kib'), 1 / 1024, 'MiB', 1)}"
                      f"  [steady within 10 s in {steady} of {len(g)}]")
                print(f"{'    resident pages of the tree alone, settled':47s} {cell(figures(g, 'footprint_kib'), 1 / 1024, 'MiB', 1)}")
                names = sorted({n for r in g for n in r["pss_by_process_kib"]})
                for process in names:
                    values = [r["pss_by_process_kib"].get(process, 0) for r in g]
                    print(f"{'      ' + process:47s} {statistics.median(values) / 1024:.1f} MiB")

        def ratio(a, b, key):
            x, y = figures(group(a, renderer), key), figures(group(b, renderer), key)
            return "n/a" if x is None or y is None else f"{x[0] / y[0]:.2f}"

        print("ratios client / MiniBrowser (medians):")
        print(f"  start page shown: {ratio('client-start', 'mb-start', 'seconds')}"
              f"   PSS settled: {ratio('client-start', 'mb-start', 'pss_kib')}"
              f"   PSS at shown: {ratio('client-start', 'mb-start', 'pss_at_shown_kib')}"
              f"   tree alone: {ratio('client-start', 'mb-start', 'footprint_kib')}")
        print(f"  demo server's page shown: {ratio('client-demo', 'mb-demo', 'seconds')}"
              f"   PSS settled: {ratio('client-demo', 'mb-demo', 'pss_kib')}"
              f"   tree alone: {ratio('client-demo', 'mb-demo', 'footprint_kib')}")
    print("\nper run, in order: shown or exit (ms) / PSS settled (MiB) / tree alone (MiB)")
    for renderer in RENDERERS:
        for name, _ in rows:
            cells = []
            for r in group(name, renderer):
                cell_text = f"{r['seconds'] * 1000:.0f}"
                if "pss_kib" in r:
                    cell_text += f"/{r['pss_kib'] / 1024:.0f}/{(r.get('footprint_kib') or 0) / 1024:.0f}"
                cells.append(cell_text)
            print(f"  {name:12s} {renderer:9s} " + " ".join(cells))
    if failures:
        print(f"\n{len(failures)} measurement(s) failed; see above", file=sys.stderr)


# ---- the run ---------------------------------------------------------------------------

def comparable_page(work, version):
    """The start page's own files, with a stand-in for the bridge that answers `infos` in the
    first-launch mode at once, loaded before the page's script; returns its file: address."""
    page = os.path.join(work, "page")
    os.makedirs(page)
    for name in ("index.html", "accueil.js", "style.css", "logo.svg"):
        shutil.copy(os.path.join(harness.SOURCE_DIR, "interface", name), page)
    with open(os.path.join(page, "pont.js"), "w") as f:
        f.write("window.__BRIDGE__ = { invoke: () => Promise.resolve(\n"
                f'  {{ version: "{version}", etat: "premier", serveur: null, verrouille: false, erreur: null }}) }};\n')
    index = os.path.join(page, "index.html")
    with open(index) as f:
        html = f.read()
    script = '<script src="accueil.js" defer></script>'
    if script not in html:
        sys.exit("could not add the bridge stand-in to the page")
    with open(index, "w") as f:
        f.write(html.replace(script, '<script src="pont.js"></script>' + script))
    return "file://" + index


def product_version():
    with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt")) as f:
        found = re.search(r"^project\(solvane VERSION ([0-9.]+)", f.read(), re.MULTILINE)
    if not found:
        sys.exit(f"no version found in {harness.SOURCE_DIR}/CMakeLists.txt")
    return found.group(1)


def measure(work, results, renderer, arguments):
    """One measurement in its own X server and D-Bus session, with an empty HOME."""
    root = tempfile.mkdtemp(prefix="u", dir=work)
    private = harness.private_environment(os.path.join(root, "h"), os.path.join(root, "r"))
    harness.make_folders(private)
    env = {k: v for k, v in os.environ.items() if k not in ("NO_AT_BRIDGE", "WEBKIT_DISABLE_DMABUF_RENDERER")}
    env.update(private)
    if renderer == "no-dmabuf":
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    command = harness.in_session([harness.PYTHON, os.path.abspath(__file__), PROBE, "--renderer", renderer,
                                  "--out", results] + arguments)
    with open(os.path.join(work, "sessions.log"), "ab") as out:
        session = subprocess.Popen(command, env=env, stdout=out, stderr=out)
        try:
            status = session.wait()
        finally:
            if session.poll() is None:  # the run was interrupted: the session ends with it
                session.terminate()
                session.wait()
    if status != 0:
        print("a session failed: see the log below", file=sys.stderr)
    # A helper of the session may still be closing its files; the work folder's removal gets
    # what stays.
    shutil.rmtree(root, ignore_errors=True)


def bench(args):
    runs = harness.positive_number(args.runs)
    client = os.path.join(args.build_dir, "solvane")
    demo_server = os.path.join(args.build_dir, "solvane_demo_server")
    for program in (client, demo_server):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build the solvane and solvane_demo_server targets")
    if not os.access(MINIBROWSER, os.X_OK):
        sys.exit(f"MiniBrowser not found at {MINIBROWSER} (package libwebkit2gtk-4.1-0)")
    harness.require_tools("Xvfb", "dbus-run-session")
    if subprocess.run([harness.PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        sys.exit(f"{harness.PYTHON} cannot import pyatspi (python3-pyatspi)")
    version = product_version()
    start_text = f"Version {version}"

    # Short paths: GTK's accessibility socket lives under XDG_RUNTIME_DIR.
    work = tempfile.mkdtemp(prefix="sb", dir="/tmp")
    try:
        page_url = comparable_page(work, version)
        # Our own copies: the build folder is shared, and a rebuild during the run would change
        # the program under measure (or make it unreadable while it is linked).
        stamp = datetime.datetime.fromtimestamp(os.stat(client).st_mtime).strftime("%Y-%m-%d %H:%M:%S")
        print(f'client: copy of {client} ({stamp}), showing "{start_text}"')
        client = shutil.copy(client, os.path.join(work, "solvane"))
        demo_server = shutil.copy(demo_server, os.path.join(work, "solvane_demo_server"))
        results = os.path.join(work, "results.jsonl")
        open(results, "a").close()
        measurements = [
            ["--name", "client-start", "--text", start_text, "--", client],
            ["--name", "mb-start", "--text", start_text, "--", MINIBROWSER, page_url],
            ["--name", "mb-exit", "--", MINIBROWSER, "--exit-after-load", page_url],
            ["--name", "client-demo", "--text", DEMO_TEXT, "--demo-server", demo_server, "--save-address", "--",
             client],
            ["--name", "mb-demo", "--text", DEMO_TEXT, "--demo-server", demo_server, "--", MINIBROWSER, "{url}"],
        ]

        print(f"MiniBrowser of libwebkit2gtk-4.1-0 {harness.package_version('libwebkit2gtk-4.1-0')}")
        print(f"{runs} runs; {os.cpu_count()} cores; load average {harness.load_average()} at the start", flush=True)
        for run in range(1, runs + 1):
            for renderer in RENDERERS:
                for arguments in measurements:
                    measure(work, results, renderer, arguments)
            print(f"run {run} of {runs} done (load average {harness.load_average()})", flush=True)
        summary(results)
        harness.show_session_output(results, os.path.join(work, "sessions.log"), 50)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1:2] == [PROBE]:
        p = argparse.ArgumentParser(prog=f"start_page_bench.py {PROBE}")
        p.add_argument("--name", required=True)
        p.add_argument("--renderer", required=True)
        p.add_argument("--out", required=True)
        p.add_argument("--text", help="wait until this text is shown; without it, wait for the exit")
        p.add_argument("--demo-server", help="start this demonstration server; {url} in argv is its address")
        p.add_argument("--save-address", action="store_true", help="save the server's address for the client")
        p.add_argument("argv", nargs=argparse.REMAINDER)
        probe(p.parse_args(sys.argv[2:]))
        return
    parser = argparse.ArgumentParser(description="Start-up time and memory of the client beside MiniBrowser.")
    parser.add_argument("build_dir", nargs="?", default="build", help="the build folder holding solvane and "
                        "solvane_demo_server")
    parser.add_argument("runs", nargs="?", default="9", help="runs (default 9)")
    # SIGTERM ends the run as Ctrl-C does, so the work folder is removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    bench(parser.parse_args())


if __name__ == "__main__":
    main()
