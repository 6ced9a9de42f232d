#!/usr/bin/python3
"""What the client costs while it sits open all day, and whether it grows over a long session,
beside surf (WebKitGTK) and Chromium --app, in one run. Prints the figures, not a verdict.

    bench/all_day_bench.py [BUILD_DIR] [RUNS] [--size WxH] [--idle SECONDS]
                           [--windows N] [--navigations N] [--calls N]
                           [--programs solvane,surf,chromium]
    (defaults: build, 3, 1280x820, 60 s, 200 windows, 1000 navigations, 1000 bridge calls, all three)

Each round starts every program twice, each time on an empty profile, in its own X server,
D-Bus session and HOME, as nobody when the run is root (as startup_bench.py does):

- Idle: the program shows a small page of a local server; from 5 s after the page's first
  frame, the CPU time of every thread of its process tree is read (from schedstat, in ns) and
  read again IDLE seconds later, with the wake-ups (context switches) of the UI process's
  main thread and of all its threads: a timer that ticks while nothing happens shows there.
  Nothing is pending meanwhile: the page has finished loading and holds no request.
- Long session (the client; surf for the navigations only: it opens no window for a script
  without a gesture, and has no bridge): the page itself opens a second window by
  window.open N times, each closing itself by window.close once loaded (the client gives
  the opener no window object, so the next opens once the server has heard the last one
  load; the number of windows still shown is read at each step), then navigates N times
  within the origin, then makes N bridge calls, each refused, as a server page's calls
  are, and answered. After the 10th and
  the last of each, it asks the server for the next step and waits: the probe lets it go on
  only once it has read the tree's PSS (settled) and the UI process's resident size.

Goals, from the issue that asked for this benchmark: idle CPU of the client ≤ surf's and
≤ 0.5 × Chromium's; over the long session, PSS at the end ≤ 1.05 × PSS after the first 10
windows, and the UI process's resident size growing by less than 2 MiB.
"""

import argparse
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import quote

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import harness  # noqa: E402
import startup_bench  # noqa: E402
from process_tree import become_subreaper, descendants, settled_pss, stop, threads_runtime_ns  # noqa: E402

PROBE = "--probe"
SETTLE_S = 5.0  # from the first frame to the start of the idle window
PSS_DELAY_S = 2.0  # from a step to the first PSS sample
STEP_DEADLINE_S = 120.0  # for the probe to let a step go on, or a window to load
STALL_S = 60.0  # a long session that asks the server nothing for this long has stopped
PRESENTATION = startup_bench.PRESENTATION

IDLE_PAGE = """<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>Accueil</title>
<link rel="stylesheet" href="/style.css"></head>
<body><header><h1>Bienvenue</h1></header>
<main><p>Une page courte, la même pour chaque programme mesuré.</p></main>
<script>
addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
  navigator.sendBeacon("/affichee"))));
</script></body></html>
"""

# The long session's pages. Each step is a request the server holds until the probe has
# measured; its answer is empty.
SCRIPT = """<script>
"use strict";
const query = new URLSearchParams(location.search);
const count = Number(query.get("n"));
const next = query.get("ensuite");
function step(phase, i) { return fetch(`/etape?phase=${phase}&i=${i}`, {cache: "no-store"}); }
function onLoad(run) { addEventListener("load", () => setTimeout(run, 0)); }
</script>
"""

# The client gives a page no window object for window.open: the child tells the server once
# it has loaded, the server tells the opener, and the child closes itself.
WINDOWS_PAGE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Fenêtres</title></head>
<body><p>Fenêtres</p>%s<script>
function cycle(k) {
  window.open(`/enfant?k=${k}`, "_blank");
  return fetch(`/attendre?k=${k}`, {cache: "no-store"});
}
onLoad(async () => {
  for (let i = 1; i <= count; i++) {
    await cycle(i);
    if (i === 10 || i === count) await step("fenetres", i);
  }
  location.href = next;
});
</script></body></html>
""" % SCRIPT

CHILD_PAGE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Enfant</title></head>
<body><p>Une fenêtre de plus.</p>%s<script>
onLoad(() => fetch(`/chargee?k=${query.get("k")}`, {cache: "no-store"}).then(() => window.close()));
</script></body></html>
""" % SCRIPT

NAVIGATIONS_PAGE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Page</title>
<link rel="stylesheet" href="/style.css"></head>
<body><header><h1>Page</h1></header><main><p>Une page parmi d’autres.</p></main>%s<script>
const i = Number(query.get("i"));
onLoad(async () => {
  if (i === 10 || i === count) await step("navigations", i);
  location.href = i < count ? `/navigations?i=${i + 1}&n=${count}&ensuite=${encodeURIComponent(next)}` : next;
});
</script></body></html>
""" % SCRIPT

CALLS_PAGE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Appels</title></head>
<body><p>Appels</p>%s<script>
function call() {
  // A server page is granted no command: each call is refused, and answered.
  return window.__BRIDGE__.invoke("infos").then(() => "accepté", () => "refusé");
}
onLoad(async () => {
  if (!window.__BRIDGE__) { await step("appels-sans-pont", 0); return; }
  for (let i = 1; i <= count; i++) {
    await call();
    if (i === 10 || i === count) await step("appels", i);
  }
  await step("fin", 0);
});
</script></body></html>
""" % SCRIPT

DONE_PAGE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Fin</title></head>
<body><p>Fin</p>%s<script>onLoad(() => step("fin", 0));</script></body></html>
""" % SCRIPT


# ---- the local server, inside the probe's session ---------------------------------------

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, first_page):
        super().__init__(("127.0.0.1", 0), Handler)
        self.first_page = first_page  # where "/" leads this start
        self.shown = threading.Event()
        self.steps = queue.Queue()  # (phase, i, release event)
        self.requests = 0
        self.loaded = {}  # window number → set once its page has loaded
        self.loaded_lock = threading.Lock()

    def child_loaded(self, k):
        with self.loaded_lock:
            return self.loaded.setdefault(k, threading.Event())


class Handler(harness.QuietHandler):

    def _answer(self, status, body=b"", content_type="text/html; charset=utf-8", location=None):
        headers = [("Cache-Control", "no-store")] + ([("Location", location)] if location else [])
        super()._answer(status, body, content_type, headers)

    def do_GET(self):
        self.server.requests += 1
        path, _, query = self.path.partition("?")
        fields = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
        pages = {"/fenetres": WINDOWS_PAGE, "/enfant": CHILD_PAGE, "/navigations": NAVIGATIONS_PAGE,
                 "/appels": CALLS_PAGE, "/fin": DONE_PAGE, "/repos": IDLE_PAGE}
        if path == "/":
            self._answer(302, location=self.server.first_page)
        elif path in pages:
            self._answer(200, pages[path].encode())
        elif path == "/style.css":
            self._answer(200, startup_bench.STYLE.encode(), "text/css; charset=utf-8")
        elif path == "/api/bureau":
            self._answer(200, PRESENTATION.encode(), "application/json")
        elif path.startswith("/api/bureau/mise-a-jour/"):
            self._answer(204)
        elif path == "/chargee":
            self.server.child_loaded(fields.get("k")).set()
            self._answer(204)
        elif path == "/attendre":
            self.server.child_loaded(fields.get("k")).wait(STEP_DEADLINE_S)
            self._answer(204)
        elif path == "/etape":
            release = threading.Event()
            self.server.steps.put((fields.get("phase"), int(fields.get("i", "0")), release))
            release.wait(STEP_DEADLINE_S)
            self._answer(204)
        else:
            self._answer(404, b"Not Found", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length:
            self.rfile.read(length)
        if self.path.startswith("/affichee"):
            self.server.shown.set()
        self._answer(204)


def serve(first_page):
    server = Server(first_page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


# ---- what is read from the tree -----------------------------------------------------------

def switches(pid):
    """{tid: context switches (voluntary + involuntary)} for every thread of `pid`."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                out[int(tid)] = sum(int(line.split()[1]) for line in f
                                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
        except OSError:
            pass
    return out


def wakeups(before, after, only=None):
    """Context switches between two `switches` readings; threads born meanwhile count from zero."""
    return sum(n - before.get(tid, 0) for tid, n in after.items() if only is None or tid == only)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def visible_windows(pid):
    """How many windows of the program's UI process are shown (X11)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return len(found.stdout.split())


def cpu_by_role(before, after, tree):
    """{role: ms} spent between two `threads_runtime_ns` readings; threads born meanwhile
    count from zero (threads that ended meanwhile are lost: none did in our runs, see
    `threads_ended`)."""
    out = {}
    for (pid, tid), ns in after.items():
        if pid not in tree:
            continue
        key = startup_bench.role(*tree[pid])
        out[key] = out.get(key, 0.0) + (ns - before.get((pid, tid), 0)) / 1e6
    return out


def probe_idle(args, process, server, record):
    if not server.shown.wait(startup_bench.DEADLINE):
        record["error"] = "no first frame in time"
        return
    if args.kind == "surf":
        record["resized_to"] = startup_bench.match_window_size(process.pid, *args.size_pair)
    time.sleep(SETTLE_S)  # start-up work put off until after the first page still settles
    tree = descendants(process.pid)
    before = threads_runtime_ns(process.pid)
    switches_before = switches(process.pid)
    requests_before = server.requests
    time.sleep(args.idle)  # the measure is of this very wait: nothing may happen meanwhile
    after = threads_runtime_ns(process.pid)
    switches_after = switches(process.pid)
    tree.update(descendants(process.pid))
    record.update(idle_cpu_ms=cpu_by_role(before, after, tree),
                  threads_ended=len(set(before) - set(after)),
                  ui_main_wakeups=wakeups(switches_before, switches_after, process.pid),
                  ui_all_wakeups=wakeups(switches_before, switches_after),
                  idle_requests=server.requests - requests_before)


def next_step(server):
    """The page's next step, waiting as long as the page keeps asking the server for something;
    queue.Empty once it has asked nothing for STALL_S."""
    seen, quiet_since = server.requests, time.monotonic()
    while True:
        try:
            return server.steps.get(timeout=1.0)
        except queue.Empty:
            if server.requests != seen:
                seen, quiet_since = server.requests, time.monotonic()
            elif time.monotonic() - quiet_since > STALL_S:
                raise


def probe_long(args, process, server, record):
    points = []
    while True:
        try:
            phase, i, release = next_step(server)
        except queue.Empty:
            record["error"] = (f"no request for {STALL_S:.0f} s after "
                               f"{points[-1]['step'] if points else 'the start'}")
            break
        if phase == "fin" or phase == "appels-sans-pont":
            if phase != "fin":
                record["error"] = "the page has no bridge"
            release.set()
            break
        time.sleep(PSS_DELAY_S)
        (total, by_role), steady = settled_pss(process.pid, startup_bench.role)
        points.append({"step": f"{phase} {i}", "windows": visible_windows(process.pid), "pss_kib": total, "pss_by_role_kib": by_role, "settled": steady,
                       "ui_rss_kib": resident_kib(process.pid), "at_s": time.monotonic() - record["t0"]})
        release.set()
    record["points"] = points


def probe(args):
    become_subreaper()
    args.size_pair = tuple(int(n) for n in args.size.split("x"))
    if args.mode == "idle":
        first = "/repos"
    elif args.kind == "client":
        calls = f"/appels?n={args.calls}"
        navigations = f"/navigations?i=1&n={args.navigations}&ensuite={quote(calls, safe='')}"
        first = f"/fenetres?n={args.windows}&ensuite={quote(navigations, safe='')}"
    else:
        # surf opens no window for a script without a gesture, and has no bridge.
        first = f"/navigations?i=1&n={args.navigations}&ensuite=/fin"
    server, origin = serve(first)
    url = origin + "/"
    if args.kind == "client":
        startup_bench.prepare_client_profile(url, *args.size_pair)
    argv = startup_bench.program_argv(args.kind, args.path, url, *args.size_pair)
    record = {"program": args.program, "mode": args.mode, "round": args.round, "t0": time.monotonic()}
    log = open(os.path.join(os.environ["HOME"], f"{args.program}.{args.mode}.log"), "wb")
    process = subprocess.Popen(argv, stdout=log, stderr=log)
    try:
        (probe_idle if args.mode == "idle" else probe_long)(args, process, server, record)
        if process.poll() is not None and "error" not in record:
            record["error"] = f"the program ended with {process.returncode}"
    finally:
        stop(process)
        log.close()
        server.shutdown()
    if "error" in record:
        with open(log.name, "rb") as f:
            record["log"] = f.read()[-1500:].decode("utf-8", "replace")
    with open(args.out, "a") as f:
        f.write(json.dumps(record) + "\n")


# ---- the run ------------------------------------------------------------------------------

def run(work, args, programs):
    results = os.path.join(work, "results.jsonl")
    open(results, "a").close()
    os.chmod(results, 0o666)
    os.makedirs(os.path.join(work, "r"), exist_ok=True)
    os.chmod(os.path.join(work, "r"), 0o1777)
    print(f"window {args.size}; idle {args.idle:g} s; {args.windows} windows, {args.navigations} navigations, "
          f"{args.calls} bridge calls; {args.runs} rounds of {', '.join(p[0] for p in programs)}", flush=True)
    for rnd in range(1, args.runs + 1):
        shift = (rnd - 1) % len(programs)
        for name, kind, path in programs[shift:] + programs[:shift]:
            modes = ["idle"] + (["long"] if kind in ("client", "surf") else [])
            for mode in modes:
                home = os.path.join(work, "homes", f"{name}-{rnd}-{mode}")
                command = [harness.PYTHON, os.path.abspath(__file__), PROBE, "--program", name, "--kind", kind,
                           "--path", path, "--mode", mode, "--round", str(rnd), "--out", results,
                           "--size", args.size, "--idle", str(args.idle), "--windows", str(args.windows),
                           "--navigations", str(args.navigations), "--calls", str(args.calls)]
                status = harness.run_in_session(work, f"{name}-{rnd}-{mode}", home, command)
                if status != 0:
                    print(f"  the session of {name} ({mode}, round {rnd}) ended with {status}", file=sys.stderr)
                shutil.rmtree(home, ignore_errors=True)
        print(f"round {rnd} of {args.runs} done (load average {harness.load_average()})", flush=True)
    return results


def cell(values, digits):
    s = harness.spread(values)
    if s is None:
        return "n/a"
    median, low, high, _ = s
    return f"{median:.{digits}f} ({low:.{digits}f}–{high:.{digits}f})"


def summary(results, names):
    with open(results) as f:
        records = [json.loads(line) for line in f if line.strip()]
    for r in records:
        if "error" in r:
            print(f"FAILED {r['program']} ({r['mode']}, round {r['round']}): {r['error']}\n{r.get('log', '')}",
                  file=sys.stderr)

    def good(name, mode):
        return [r for r in records if r["program"] == name and r["mode"] == mode and "error" not in r]

    width = 44
    print("\nIdle: median (min–max) over the rounds")
    print(f"| {'figure':{width}s} | " + " | ".join(f"{n:22s}" for n in names) + " |")
    print(f"|{'-' * (width + 2)}|" + "|".join("-" * 24 for _ in names) + "|")
    roles = sorted({k for r in records if r["mode"] == "idle" and "idle_cpu_ms" in r for k in r["idle_cpu_ms"]},
                   key=lambda k: ((["ui", "web", "network", "gpu"] + [k]).index(k), k))
    rows = [("CPU of the tree (ms)", lambda r: sum(r["idle_cpu_ms"].values()), 1)]
    rows += [(f"    CPU of {k} (ms)", lambda r, k=k: r["idle_cpu_ms"].get(k, 0.0), 1) for k in roles]
    rows += [("UI main thread wake-ups", lambda r: r["ui_main_wakeups"], 0),
             ("UI wake-ups, all threads", lambda r: r["ui_all_wakeups"], 0),
             ("requests to the server", lambda r: r["idle_requests"], 0),
             ("threads that ended in the window", lambda r: r["threads_ended"], 0)]
    medians = {}
    for label, get, digits in rows:
        cells = []
        for n in names:
            values = [get(r) for r in good(n, "idle")]
            medians[(label, n)] = harness.spread(values)
            cells.append(f"{cell(values, digits):22s}")
        print(f"| {label:{width}s} | " + " | ".join(cells) + " |")
    client = names[0]
    for peer, goal in (("surf", 1.0), ("chromium", 0.5)):
        a, b = medians.get(("CPU of the tree (ms)", client)), medians.get(("CPU of the tree (ms)", peer))
        if a and b and b[0] > 0:
            ratio = a[0] / b[0]
            print(f"  {client} / {peer}: {ratio:.2f} [≤ {goal:.2f}] {'met' if ratio <= goal else 'not met'}")

    print("\nLong session: PSS of the tree (MiB) and UI resident size (MiB) at each step, median over the rounds")
    for n in names:
        runs = [r for r in good(n, "long") if r.get("points")]
        if not runs:
            continue
        steps = [p["step"] for p in runs[0]["points"]]
        print(f"  {n}:")
        for k, step in enumerate(steps):
            at = [r["points"][k] for r in runs if len(r["points"]) > k]
            unsettled = sum(1 for p in at if not p["settled"])
            print(f"    {step:16s} windows {cell([p['windows'] for p in at], 0):10s} PSS {cell([p['pss_kib'] / 1024 for p in at], 1):22s} "
                  f"UI RSS {cell([p['ui_rss_kib'] / 1024 for p in at], 1):22s}"
                  + (f" ({unsettled} not settled)" if unsettled else ""))
        first = [r["points"][0] for r in runs]
        last = [r["points"][-1] for r in runs]
        ratio = [b["pss_kib"] / a["pss_kib"] for a, b in zip(first, last)]
        growth = [(b["ui_rss_kib"] - a["ui_rss_kib"]) / 1024 for a, b in zip(first, last)]
        print(f"    end / {steps[0]}: PSS × {cell(ratio, 3)} [≤ 1.05]; UI RSS {cell(growth, 2)} MiB [< 2]")
        for role in sorted(last[0]["pss_by_role_kib"]):
            print(f"      {role:8s} {cell([p['pss_by_role_kib'].get(role, 0) / 1024 for p in first], 1)} → "
                  f"{cell([p['pss_by_role_kib'].get(role, 0) / 1024 for p in last], 1)} MiB")


def bench(args):
    args.runs = harness.positive_number(args.runs)
    client = os.path.join(args.build_dir, "solvane")
    if not os.access(client, os.X_OK):
        sys.exit(f"{client} is missing: build the solvane target")
    harness.require_tools("Xvfb", "dbus-run-session", "setpriv", "xdotool")
    startup_bench.install_missing("surf", "chromium")
    work = tempfile.mkdtemp(prefix="ad", dir="/tmp")
    try:
        os.chmod(work, 0o755)
        programs = [("solvane", "client", shutil.copy(client, os.path.join(work, "solvane"))),
                    ("surf", "surf", shutil.which("surf")), ("chromium", "chromium", shutil.which("chromium"))]
        programs = [p for p in programs if p[0] in args.programs.split(",")]
        print(f"solvane: copy of {client} ({startup_bench.modified(client)})")
        print(f"surf {harness.package_version('surf')}, chromium {harness.package_version('chromium')}, "
              f"WebKitGTK {harness.package_version('libwebkit2gtk-4.1-0')}")
        print(f"{os.cpu_count()} cores; load average {harness.load_average()} at the start; "
              f"{startup_bench.busy()} compiler, test or fuzzer processes beside", flush=True)
        results = run(work, args, programs)
        print(f"load average {harness.load_average()} at the end")
        summary(results, [p[0] for p in programs])
        harness.show_session_output(results, os.path.join(work, "sessions.log"), 40)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1:2] == [PROBE]:
        p = argparse.ArgumentParser(prog=f"all_day_bench.py {PROBE}")
        for option in ("--program", "--kind", "--path", "--mode", "--round", "--out", "--size"):
            p.add_argument(option, required=True)
        p.add_argument("--idle", type=float, required=True)
        for option in ("--windows", "--navigations", "--calls"):
            p.add_argument(option, type=int, required=True)
        probe(p.parse_args(sys.argv[2:]))
        return
    parser = argparse.ArgumentParser(description="Idle cost and long-session growth beside surf and Chromium.")
    parser.add_argument("build_dir", nargs="?", default="build", help="the build folder holding solvane")
    parser.add_argument("runs", nargs="?", default="3", help="rounds (default 3)")
    parser.add_argument("--size", default="1280x820", help="every window's size, WIDTHxHEIGHT")
    parser.add_argument("--idle", type=float, default=60.0, help="seconds of the idle window (default 60)")
    parser.add_argument("--windows", type=int, default=200, help="windows opened and closed (default 200)")
    parser.add_argument("--navigations", type=int, default=1000, help="navigations (default 1000)")
    parser.add_argument("--programs", default="solvane,surf,chromium", help="which of them to measure")
    parser.add_argument("--calls", type=int, default=1000, help="bridge calls (default 1000)")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args = parser.parse_args()
    if min(args.windows, args.navigations, args.calls) < 10:
        sys.exit("each count must be at least 10")
    bench(args)


if __name__ == "__main__":
    main()
