#!/usr/bin/python3
"""Start-up time and memory of the client beside surf (WebKitGTK) and Chromium --app, each
pointed at the same small page of a local server, in one run. Prints the table, the ratios to
each goal, and each process's PSS (UI, web, network, ...).

    bench/startup_bench.py [BUILD_DIR] [RUNS] [OTHER_SOLVANE] [--size WxH] [--env NAME:VARIABLE=VALUE]
                           [--idle SECONDS] [--scripted-page]
    (defaults: build, 8, none, 1280x820, 10 s, the short page)

OTHER_SOLVANE, a second build of the client (an earlier version, say), is measured in the same
rounds under the name "solvane-autre". --env sets a variable for one program only (NAME is
solvane, solvane-autre, surf or chromium). Installs surf and chromium with apt-get when they
are missing. --scripted-page puts some 300 KB of script before the page, which builds a
table of 1500 rows before the load event, as an application's first page may.

One local HTTP server serves the whole run. Round after round, each program starts once on an
empty profile ("fresh") and once more on the profile that first start left ("warm"), the order
of the programs turning by one each round. Every start has its own X server, D-Bus session and
HOME, and runs as an ordinary user (nobody) when the script runs as root, as Chromium's sandbox
needs and as people run these programs.

Every window is at the size under measure, 1280 × 820 by default: the size the client opens
at when nothing is saved, as users first see it (rather than 900 × 600, its smallest),
saved in its window-state file; Chromium's
--window-size. surf cannot be started at a given size: it starts at its own 800 × 600 and its
window is brought to the size under measure once its page is shown, before the memory is
read, so its times are at 800 × 600 and its memory at the same size as the others'.

All times come from outside the programs: the probe reads the monotonic clock just before it
starts the program, and the server stamps each request with the same clock as it arrives.
"Server page requested" is the first GET / of the run; "first frame" is the beacon the page
sends from the second animation frame after its load event, carrying the page's viewport size:
when the web process has drawn the page, which may be before it is on the screen. "Page on
screen" is when the page's header first shows on the screen, read from the file that is the X
server's framebuffer every few milliseconds (its resolution): what the user sees, whichever way
each program hands its frames to the window.
The client's profile holds the server's address, so its time includes its presentation check
(GET /api/bureau, answered here as the demonstration server does). Two seconds after the beacon
has arrived, the PSS of each process of the program's tree is read, again every quarter second
until it settles; then the tree's resident pages counted once each ("tree alone", which other
programs running on the machine do not change, unlike PSS; read by the run as root); then the
CPU time of every thread of the tree over the next IDLE seconds, nothing happening meanwhile
(the idle column, per 10 s; bench/all_day_bench.py measures it over a minute). Last, one click
in the page, away from its links, and its PSS again once settled: what a program loads at
the user's first input (the client's spelling dictionaries) counts there.

Figures, not a test: nothing here passes or fails.
"""

import argparse
import datetime
import glob
import http.server
import json
import mmap
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import harness  # noqa: E402
from process_tree import (become_subreaper, footprint_kib, settled_pss, started_ms, stop,  # noqa: E402
                          threads_runtime_ns, tree_cpu_seconds, tree_pss)

DEADLINE = 30.0
CLICK_AT = (640, 500)  # a point of the page's text, away from its links, in every window
PSS_DELAY = 2.0  # seconds from the first frame to the first PSS sample
BEACON = "/premiere-image"
BUSY = "fuzz_|cc1plus|ctest"  # what else loads the machine, counted beside the figures
PROBE = "--probe"  # first argument of the copy of this program that runs inside each session
SCREEN_POLL = 0.004  # seconds between two looks at the screen and the log
SCREEN_GRACE = 2.0  # seconds the screen is still watched once the beacon has arrived
# The page's header (#234) over 64 pixels of a row, as Xvfb keeps a 32-bit pixel: blue,
# green, red, then the unused byte, which it fills. The header is at the top of the page and
# every window at the top of the screen: only the first rows are read.
HEADER_PIXELS = bytes.fromhex("443322ff") * 64
WATCHED_ROWS = 256

PAGE = """<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Accueil</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<header><h1>Bienvenue</h1><nav><a href="/dossiers">Dossiers</a> · <a href="/agenda">Agenda</a></nav></header>
<main>
<p>Une page courte, la même pour chaque programme mesuré.</p>
<ul><li>Trois dossiers en cours</li><li>Deux rendez-vous aujourd’hui</li><li>Aucun message</li></ul>
</main>
<script>
addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
  navigator.sendBeacon("%s?largeur=" + innerWidth + "&hauteur=" + innerHeight))));
</script>
</body>
</html>
""" % BEACON

STYLE = """body { font-family: sans-serif; margin: 0; color: #222; background: #f6f7f9; }
header { background: #234; color: white; padding: 1em 2em; }
header a { color: #cde; }
main { padding: 1em 2em; }
"""

PRESENTATION = '{"logiciel":"solvane","nom":"Démonstration"}'


def scripted_page():
    """The page with some 300 KB of script before it, which builds a table of 1500 rows before
    the load event, as an application's first page may: the engines' script and layout count."""
    functions = "\n".join(f"function ligne{i}(x) {{ let s = 0; for (let k = 0; k < 40; k++) s += (x * {i} + k) % 7; "
                          f"return 'ligne {i} · ' + s; }}" for i in range(2500))
    build = """
document.addEventListener("DOMContentLoaded", () => {
  const table = document.createElement("table");
  for (let i = 0; i < 1500; i++) {
    const row = table.insertRow();
    row.insertCell().textContent = self["ligne" + (i % 2500)](i);
    row.insertCell().textContent = "Dossier " + i;
  }
  document.querySelector("main").appendChild(table);
});
"""
    return PAGE.replace("<script>", "<script>\n" + functions + build + "</script>\n<script>", 1)


# ---- the local server ------------------------------------------------------------------

class Handler(harness.QuietHandler):
    log_file = None
    page = PAGE.encode()
    lock = threading.Lock()

    def _stamp(self):
        arrived = time.monotonic_ns()
        agent = self.headers.get("User-Agent", "").replace(" ", "_")
        with self.lock:
            self.log_file.write(f"{arrived} {self.command} {self.path} {agent}\n")
            self.log_file.flush()

    def do_GET(self):
        self._stamp()
        path = self.path.split("?", 1)[0]
        if path == "/":
            self._answer(200, self.page, "text/html; charset=utf-8")
        elif path == "/style.css":
            self._answer(200, STYLE.encode(), "text/css; charset=utf-8")
        elif path == "/api/bureau":
            self._answer(200, PRESENTATION.encode(), "application/json")
        elif path.startswith("/api/bureau/mise-a-jour/") or path == BEACON:
            self._answer(204)  # no update; the beacon needs no answer
        else:
            self._answer(404, b"Not Found")

    def do_POST(self):
        self._stamp()
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length:
            self.rfile.read(length)
        self._answer(204)


def serve(log_path, page=PAGE):
    """Starts the server on a free port of 127.0.0.1 in a thread, answering `page` at /;
    returns its address."""
    Handler.log_file = open(log_path, "a", buffering=1)
    Handler.page = page.encode()
    os.chmod(log_path, 0o644)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/"


class NewRequests:
    """The requests the server logs from now on, read as the log grows: a look costs only
    what was added since the last one."""

    def __init__(self, log_path, since_ns):
        self._file = open(log_path)
        self._since = since_ns
        self._partial = ""

    def read(self):
        """[(stamp, method, path)] logged since the last call."""
        text = self._partial + self._file.read()
        lines = text.split("\n")
        self._partial = lines.pop()  # a line the server is still writing
        out = []
        for line in lines:
            stamp, method, path, *_ = line.split(" ")
            if int(stamp) >= self._since:
                out.append((int(stamp), method, path))
        return out

    def close(self):
        self._file.close()


def requests_since(log_path, since_ns):
    """[(stamp, method, path)] the server has logged from `since_ns` on."""
    requests = NewRequests(log_path, since_ns)
    try:
        return requests.read()
    finally:
        requests.close()


# ---- the screen ------------------------------------------------------------------------

class Screen:
    """The session's screen, read straight from the file that is the X server's framebuffer
    (an XWD image: a header, a colour map, then the pixels), without asking the server."""

    def __init__(self, path):
        self._file = open(path, "rb")
        self._map = mmap.mmap(self._file.fileno(), 0, prot=mmap.PROT_READ)
        fields = struct.unpack(">25I", self._map[:100])
        header_size, byte_order, bits_per_pixel, bytes_per_line, colours = (fields[0], fields[7], fields[11],
                                                                             fields[12], fields[19])
        if bits_per_pixel != 32 or byte_order != 0:
            raise ValueError(f"a screen of {bits_per_pixel} bits per pixel, byte order {byte_order}")
        self._start = header_size + colours * 12
        self._end = min(len(self._map), self._start + WATCHED_ROWS * bytes_per_line)

    def shows_page(self):
        return self._map.find(HEADER_PIXELS, self._start, self._end) >= 0

    def close(self):
        self._map.close()
        self._file.close()


# ---- the program's tree ---------------------------------------------------------------

def role(comm, argv):
    """What a process of a program's tree does: ui, web, network, gpu or its own name."""
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    if comm.startswith("WebKitGPUProces"):
        return "gpu"
    kind = next((a.split("=", 1)[1] for a in argv if a.startswith("--type=")), None)
    if kind is None:
        # A second build of the client runs under its file's name (solvane-autre).
        return "ui" if comm.startswith("solvane") or comm in ("surf", "chromium") else comm
    if kind == "renderer":
        return "web"
    if kind == "gpu-process":
        return "gpu"
    if kind == "utility":
        sub = next((a.split("=", 1)[1] for a in argv if a.startswith("--utility-sub-type=")), "")
        return "network" if sub.startswith("network.") else "utility"
    return kind  # zygote, crashpad-handler, ...


def footprint_from_outside(request, root, deadline=30.0):
    """Asks the run (root, outside the session) for the footprint of the tree of `root`;
    None when it cannot tell."""
    answer = request + ".kib"
    with open(request + ".tmp", "w") as f:
        f.write(str(root))
    os.rename(request + ".tmp", request)
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            with open(answer) as f:
                text = f.read().strip()
            if text.endswith("."):
                return int(text[:-1]) if text[:-1].isdigit() else None
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    return None


# ---- one start, inside its own session -------------------------------------------------

def program_argv(kind, path, url, width, height):
    if kind == "client":
        return [path]
    if kind == "surf":
        return [path, url]
    if kind == "chromium":
        return [path, f"--app={url}", f"--window-size={width},{height}"]
    raise SystemExit(f"unknown kind of program: {kind}")


def match_window_size(pid, width, height):
    """surf sizes its window itself (800 × 600) and takes no size from outside: once its page
    is shown its window is brought to the size under measure, as a user would drag it, so
    that the tree's memory is read at the same size as the others'. Returns the size set."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    windows = found.stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)], capture_output=True,
                       timeout=10)
    return f"{width}x{height}" if windows else None


def prepare_client_profile(url, width, height):
    """The saved server address and the main window's saved size, as a user's would be."""
    folder = harness.client_config_folder()
    if not os.path.exists(os.path.join(folder, "serveur.json")):  # a warm start keeps what the client left
        harness.save_server_address(url)
    # Written again before each start: the size under measure must not depend on how the
    # previous run ended.
    with open(os.path.join(folder, ".window-state.json"), "w") as f:
        json.dump({"principale": {"x": 0, "y": 0, "width": width, "height": height, "maximized": False,
                                  "visible": True, "decorated": True, "fullscreen": False}}, f)


def idle_cpu_ms(root, seconds):
    """CPU time of every thread of the tree over the next `seconds`, in ms per 10 s; the page
    is shown and nothing happens meanwhile."""
    before = threads_runtime_ns(root)
    time.sleep(seconds)
    after = threads_runtime_ns(root)
    spent = sum(ns - before.get(thread, 0) for thread, ns in after.items())
    return spent / 1e6 * 10 / seconds


def pss_after_click(root):
    """The tree's PSS once settled after one click in the page; None when the click failed."""
    x, y = CLICK_AT
    clicked = subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], capture_output=True, timeout=10)
    if clicked.returncode != 0:
        return None
    time.sleep(PSS_DELAY)
    (total, _), _ = settled_pss(root, role)
    return total


def probe(args):
    become_subreaper()
    width, height = (int(n) for n in args.size.split("x"))
    if args.kind == "client":
        prepare_client_profile(args.url, width, height)
    argv = program_argv(args.kind, args.path, args.url, width, height)
    record = {"program": args.program, "profile": args.profile, "round": args.round}
    log = open(os.path.join(os.environ["HOME"], f"{args.program}.{args.profile}.log"), "wb")
    screen = Screen(harness.screen_file_path())
    environment = dict(os.environ, **dict(e.split("=", 1) for e in args.env or []))
    exec_ns = time.monotonic_ns()
    requests = NewRequests(args.log, exec_ns)
    probe_cpu = time.process_time()
    process = subprocess.Popen(argv, stdout=log, stderr=log, env=environment)
    try:
        beacon = on_screen_ns = None
        end = time.monotonic() + DEADLINE
        while (beacon is None or on_screen_ns is None) and time.monotonic() < end and process.poll() is None:
            if on_screen_ns is None and screen.shows_page():
                on_screen_ns = time.monotonic_ns()
            if beacon is None:  # the log only says when; the times themselves are the server's
                beacon = next((r for r in requests.read() if r[2].startswith(BEACON)), None)
                if beacon is not None:  # a page that never shows on the screen is not waited for long
                    end = min(end, time.monotonic() + SCREEN_GRACE)
            time.sleep(SCREEN_POLL)
        # What watching cost the machine meanwhile, taken from the programs under measure.
        record["probe_cpu_ms"] = (time.process_time() - probe_cpu) * 1000
        screen.close()
        requests.close()
        if on_screen_ns is not None:
            record["on_screen_ms"] = (on_screen_ns - exec_ns) / 1e6
        if beacon is None:
            record["error"] = "exited before the beacon" if process.poll() is not None else "no beacon in time"
        else:
            record["cpu_s"] = tree_cpu_seconds(process.pid)
            record["started_ms"] = started_ms(process.pid, role)
            at_shown, _ = tree_pss(process.pid, role)
            if args.kind == "surf":
                record["resized_to"] = match_window_size(process.pid, width, height)
            # Work a program puts off until after its first page (a dictionary, a cache)
            # still counts: the tree is measured from a moment later on.
            time.sleep(PSS_DELAY)
            (total, by_role), steady = settled_pss(process.pid, role)
            record["footprint_kib"] = footprint_kib(process.pid) if os.geteuid() == 0 else \
                footprint_from_outside(args.footprint_request, process.pid)
            if args.idle > 0:
                record["idle_cpu_ms"] = idle_cpu_ms(process.pid, args.idle)
            record["pss_after_click_kib"] = pss_after_click(process.pid)
            query = dict(p.split("=", 1) for p in beacon[2].split("?", 1)[1].split("&"))
            first = {}
            for stamp, method, path in requests_since(args.log, exec_ns):
                first.setdefault(f"{method} {path.split('?', 1)[0]}", (stamp - exec_ns) / 1e6)
            record.update(first_ms=first, pss_at_shown_kib=at_shown, pss_kib=total, pss_by_role_kib=by_role,
                          pss_settled=steady, viewport=f"{query.get('largeur')}x{query.get('hauteur')}")
    finally:
        stop(process)
        log.close()
    if "error" in record:
        with open(log.name, "rb") as f:
            record["log"] = f.read()[-1500:].decode("utf-8", "replace")
    with open(args.out, "a") as f:
        f.write(json.dumps(record) + "\n")


# ---- the run ---------------------------------------------------------------------------

def answer_footprint(request):
    """Measures, as root, the tree whose root the probe named in `request` (once)."""
    try:
        with open(request) as f:
            pid = int(f.read())
    except (FileNotFoundError, ValueError):
        return
    os.remove(request)
    value = footprint_kib(pid)
    with open(request + ".kib.tmp", "w") as f:
        f.write(f"{value if value else ''}.")
    os.rename(request + ".kib.tmp", request + ".kib")


def measure(work, url, log_path, results, program, kind, path, profile, rnd, size, home, extra_env, idle):
    request = os.path.join(work, "r", f"footprint-{program}-{rnd}-{profile}")
    command = [harness.PYTHON, os.path.abspath(__file__), PROBE,
               "--program", program, "--kind", kind, "--path", path, "--profile", profile, "--round", str(rnd),
               "--url", url, "--log", log_path, "--out", results, "--size", size, "--footprint-request", request,
               "--idle", str(idle)]
    for setting in extra_env:
        command += ["--env", setting]
    status = harness.run_in_session(work, f"{program}-{rnd}-{profile}", home, command,
                                    lambda: answer_footprint(request), screen_file=True)
    if status != 0:
        print(f"  the session of {program} ({profile}, round {rnd}) ended with {status}", file=sys.stderr)


def run(work, runs, size, programs, settings, idle, page):
    """Measures every program of `programs` ((name, kind, path)), `runs` rounds; `settings`,
    ("NAME:VARIABLE=VALUE", ...), sets variables for one program only; `idle`: seconds of idle
    CPU measured after the memory; `page`: what the server answers at /."""
    homes = os.path.join(work, "homes")
    os.makedirs(homes, exist_ok=True)
    os.makedirs(os.path.join(work, "r"), exist_ok=True)
    os.chmod(work, 0o755)
    os.chmod(os.path.join(work, "r"), 0o1777)
    results = os.path.join(work, "results.jsonl")
    open(results, "a").close()
    os.chmod(results, 0o666)
    log_path = os.path.join(work, "server.log")
    url = serve(log_path, page)
    print(f"server {url}; window {size}; {runs} rounds of {', '.join(p[0] for p in programs)}", flush=True)
    for rnd in range(1, runs + 1):
        # The order turns every round, so that no program always follows the same one.
        shift = (rnd - 1) % len(programs)
        order = programs[shift:] + programs[:shift]
        for profile in ("fresh", "warm"):
            for name, kind, path in order:
                home = os.path.join(homes, f"{name}-{rnd}")  # the warm start reuses the fresh one's
                extra_env = [e.split(":", 1)[1] for e in settings if e.split(":", 1)[0] == name]
                measure(work, url, log_path, results, name, kind, path, profile, rnd, size, home, extra_env, idle)
        for name, _, _ in programs:
            shutil.rmtree(os.path.join(homes, f"{name}-{rnd}"), ignore_errors=True)
        print(f"round {rnd} of {runs} done (load average {harness.load_average()})", flush=True)
    return results


# ---- the table -------------------------------------------------------------------------

def summary(results):
    with open(results) as f:
        records = [json.loads(line) for line in f if line.strip()]
    failures = [r for r in records if "error" in r]
    for r in failures:
        print(f"FAILED {r['program']} ({r['profile']}, round {r['round']}): {r['error']}\n{r.get('log', '')}",
              file=sys.stderr)
    names = []
    for r in records:
        if r["program"] not in names:
            names.append(r["program"])

    def good(name, profile):
        return [r for r in records if r["program"] == name and r["profile"] == profile and "error" not in r]

    def values(name, profile, get):
        out = []
        for r in good(name, profile):
            try:
                out.append(get(r))
            except (KeyError, TypeError):
                out.append(None)
        return out

    def cell(s, digits=0):
        if s is None:
            return "n/a"
        median, low, high, n = s
        return f"{median:.{digits}f} ({low:.{digits}f}–{high:.{digits}f})"

    rows = [
        ("exec → server page requested, fresh", "fresh", lambda r: r["first_ms"]["GET /"], 0),
        ("exec → server page requested, warm", "warm", lambda r: r["first_ms"]["GET /"], 0),
        ("exec → web process started, fresh", "fresh", lambda r: r["started_ms"]["web"], 0),
        ("web process started → page requested, fresh", "fresh",
         lambda r: r["first_ms"]["GET /"] - r["started_ms"]["web"], 0),
        ("exec → first frame, fresh", "fresh", lambda r: r["first_ms"][f"POST {BEACON}"], 0),
        ("exec → first frame, warm", "warm", lambda r: r["first_ms"][f"POST {BEACON}"], 0),
        ("exec → page on screen, fresh", "fresh", lambda r: r["on_screen_ms"], 0),
        ("exec → page on screen, warm", "warm", lambda r: r["on_screen_ms"], 0),
        ("PSS of the tree, page shown, fresh (MiB)", "fresh", lambda r: r["pss_kib"] / 1024, 1),
        ("PSS of the tree, page shown, warm (MiB)", "warm", lambda r: r["pss_kib"] / 1024, 1),
        ("PSS of the tree after a click, fresh (MiB)", "fresh", lambda r: r["pss_after_click_kib"] / 1024, 1),
        ("PSS of the tree after a click, warm (MiB)", "warm", lambda r: r["pss_after_click_kib"] / 1024, 1),
        ("tree alone, page shown, fresh (MiB)", "fresh", lambda r: r["footprint_kib"] / 1024, 1),
        ("tree alone, page shown, warm (MiB)", "warm", lambda r: r["footprint_kib"] / 1024, 1),
        ("CPU of the tree until first frame, warm (s)", "warm", lambda r: r["cpu_s"], 2),
        ("CPU of this probe until then, warm (ms)", "warm", lambda r: r["probe_cpu_ms"], 0),
        ("CPU of the tree idle, per 10 s, warm (ms)", "warm", lambda r: r["idle_cpu_ms"], 1),
    ]
    width = 46
    print("\nmedian (min–max) in ms unless said; runs per cell: "
          + ", ".join(f"{n} {len(good(n, 'fresh'))}+{len(good(n, 'warm'))}" for n in names))
    print(f"| {'figure':{width}s} | " + " | ".join(f"{n:20s}" for n in names) + " |")
    print(f"|{'-' * (width + 2)}|" + "|".join("-" * 22 for _ in names) + "|")
    table = {}
    for label, profile, get, digits in rows:
        cells = []
        for n in names:
            s = harness.spread(values(n, profile, get))
            table[(label, n)] = s
            cells.append(f"{cell(s, digits):20s}")
        print(f"| {label:{width}s} | " + " | ".join(cells) + " |")
    # Each process's share, so that a change can be traced to one.
    roles = sorted({k for r in records if "pss_by_role_kib" in r for k in r["pss_by_role_kib"]},
                   key=lambda k: ((["ui", "web", "network", "gpu"] + [k]).index(k), k))
    for profile in ("fresh", "warm"):
        for k in roles:
            cells = []
            for n in names:
                s = harness.spread([r["pss_by_role_kib"].get(k, 0) / 1024 for r in good(n, profile)])
                cells.append(f"{cell(s, 1) if s and s[0] else '—':20s}")
            print(f"| {'    PSS ' + k + ', ' + profile + ' (MiB)':{width}s} | " + " | ".join(cells) + " |")
    cells = []
    for n in names:
        sizes = sorted({r.get("viewport", "?") for r in good(n, "fresh") + good(n, "warm")})
        cells.append(f"{', '.join(sizes):20s}")
    print(f"| {'page viewport (innerWidth x innerHeight)':{width}s} | " + " | ".join(cells) + " |")
    cells = []
    for n in names:
        sizes = sorted({r["resized_to"] or "not found" for r in good(n, "fresh") + good(n, "warm") if "resized_to" in r})
        cells.append(f"{', '.join(sizes) or '—':20s}")
    print(f"| {'window resized to, before the memory':{width}s} | " + " | ".join(cells) + " |")
    unsettled = sum(1 for r in records if "error" not in r and not r.get("pss_settled"))
    if unsettled:
        print(f"({unsettled} PSS figures had not settled within 10 s)")

    def ratio(label, a, b):
        x, y = table.get((label, a)), table.get((label, b))
        return None if not x or not y else x[0] / y[0]

    goals = [
        ("exec → server page requested, fresh", "surf", 0.75),
        ("exec → server page requested, fresh", "chromium", 0.80),
        ("exec → first frame, fresh", "chromium", 0.80),
        ("exec → first frame, warm", "chromium", 0.80),
        ("exec → page on screen, fresh", "chromium", 0.80),
        ("exec → page on screen, warm", "chromium", 0.80),
        ("PSS of the tree, page shown, fresh (MiB)", "surf", 0.75),
        ("PSS of the tree, page shown, warm (MiB)", "surf", 0.75),
        ("tree alone, page shown, fresh (MiB)", "surf", 0.75),
    ]
    clients = [n for n in names if n not in ("surf", "chromium")]
    print("\nratios of medians (goal in brackets):")
    for client in clients:
        for label, peer, goal in goals:
            if peer not in names:
                continue
            r = ratio(label, client, peer)
            verdict = "n/a" if r is None else ("met" if r <= goal else "not met")
            shown = "n/a" if r is None else f"{r:.2f}"
            print(f"  {client} / {peer:8s} {label:44s} {shown}  [≤ {goal:.2f}] {verdict}")
    print("\nper start, in order: page requested / first frame / page on screen (ms) / PSS (MiB)")
    for n in names:
        for profile in ("fresh", "warm"):
            parts = []
            for r in good(n, profile):
                parts.append(f"{r['first_ms'].get('GET /', float('nan')):.0f}/"
                             f"{r['first_ms'].get(f'POST {BEACON}', float('nan')):.0f}/"
                             f"{r.get('on_screen_ms', float('nan')):.0f}/{r['pss_kib'] / 1024:.0f}")
            print(f"  {n:12s} {profile:5s} " + " ".join(parts))
    checks = [(n, p, r["first_ms"].get("GET /api/bureau")) for n in clients for p in ("fresh", "warm")
              for r in good(n, p)]
    for n in clients:
        for p in ("fresh", "warm"):
            s = harness.spread([c for m, q, c in checks if m == n and q == p])
            if s:
                print(f"  {n}: exec → presentation check received, {p}: {cell(s)} ms")
    if failures:
        print(f"\n{len(failures)} start(s) failed; see above", file=sys.stderr)


# ---- the program -----------------------------------------------------------------------

def busy():
    """How many compiler, test or fuzzer processes run beside us."""
    found = subprocess.run(["pgrep", "-f", BUSY], capture_output=True, text=True)
    return len(found.stdout.split())


def install_missing(*packages):
    missing = [p for p in packages if shutil.which(p) is None]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print(f"installing {' '.join(missing)}", flush=True)
    subprocess.run(sudo + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "--no-install-recommends",
                           "install"] + missing, stdout=subprocess.DEVNULL, check=True)


def modified(path):
    return datetime.datetime.fromtimestamp(os.stat(path).st_mtime).strftime("%Y-%m-%d %H:%M:%S")


def bench(args):
    runs = harness.positive_number(args.runs)
    if not re.fullmatch(r"[1-9][0-9]*x[1-9][0-9]*", args.size):
        sys.exit("--size must be WIDTHxHEIGHT")
    client = os.path.join(args.build_dir, "solvane")
    if not os.access(client, os.X_OK):
        sys.exit(f"{client} is missing: build the solvane target")
    if args.other and not (os.path.isfile(args.other) and os.access(args.other, os.X_OK)):
        sys.exit(f"{args.other} is not an executable")
    harness.require_tools("Xvfb", "dbus-run-session", "setpriv", "xdotool")
    install_missing("surf", "chromium")

    work = tempfile.mkdtemp(prefix="sb", dir="/tmp")
    try:
        os.chmod(work, 0o755)
        # Our own copies: a rebuild during the run must not change the program under measure.
        programs = [("solvane", "client", shutil.copy(client, os.path.join(work, "solvane")))]
        if args.other:
            programs.append(("solvane-autre", "client", shutil.copy(args.other, os.path.join(work, "solvane-autre"))))
        programs += [("surf", "surf", shutil.which("surf")), ("chromium", "chromium", shutil.which("chromium"))]

        print(f"solvane: copy of {client} ({modified(client)})")
        print(f"surf {harness.package_version('surf')}, chromium {harness.package_version('chromium')}, "
              f"WebKitGTK {harness.package_version('libwebkit2gtk-4.1-0')}")
        print(f"GPU render nodes: {' '.join(sorted(glob.glob('/dev/dri/renderD*'))) or 'none'}")
        print(f"{os.cpu_count()} cores; load average {harness.load_average()} at the start; "
              f"{busy()} compiler, test or fuzzer processes beside", flush=True)
        page = scripted_page() if args.scripted_page else PAGE
        print(f"page of {len(page.encode()) // 1024} KiB{' (scripted)' if args.scripted_page else ''}")
        results = run(work, runs, args.size, programs, args.env, args.idle, page)
        print(f"load average {harness.load_average()} at the end; {busy()} compiler, test or fuzzer processes beside")
        summary(results)
        harness.show_session_output(results, os.path.join(work, "sessions.log"), 40)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1:2] == [PROBE]:
        p = argparse.ArgumentParser(prog=f"startup_bench.py {PROBE}")
        for option in ("--program", "--kind", "--path", "--profile", "--round", "--url", "--log", "--out", "--size",
                       "--footprint-request"):
            p.add_argument(option, required=True)
        p.add_argument("--env", action="append")
        p.add_argument("--idle", type=float, default=0.0)
        probe(p.parse_args(sys.argv[2:]))
        return
    parser = argparse.ArgumentParser(description="Start-up time and memory of the client beside surf and Chromium.")
    parser.add_argument("build_dir", nargs="?", default="build", help="the build folder holding solvane")
    parser.add_argument("runs", nargs="?", default="8", help="rounds (default 8)")
    parser.add_argument("other", nargs="?", help="a second build of the client, measured as solvane-autre")
    parser.add_argument("--size", default="1280x820", help="every window's size, WIDTHxHEIGHT")
    parser.add_argument("--env", action="append", default=[], metavar="NAME:VARIABLE=VALUE",
                        help="set for that program only")
    parser.add_argument("--scripted-page", action="store_true",
                        help="a page with some 300 KB of script that builds a long table before its load event")
    parser.add_argument("--idle", type=float, default=10.0,
                        help="seconds of idle CPU measured once the memory is read (default 10; 0: none)")
    # SIGTERM ends the run as Ctrl-C does, so the work folder is removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    bench(parser.parse_args())


if __name__ == "__main__":
    main()
