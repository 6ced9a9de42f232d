"""Start-up of the client beside surf and Chromium --app, on one small page of a local server.

    startup_compare.py run --work DIR --runs N --size WxH --program NAME=KIND:PATH ...
    startup_compare.py summary RESULTS.jsonl

`run` starts one local HTTP server for the whole run, then, round after round, starts each
program once on an empty profile ("fresh") and once more on the profile that first start
left ("warm"), the order of the programs turning by one each round. Every start has its own
X server, D-Bus session and HOME, and runs as an ordinary user (nobody) when the script runs
as root, as Chromium's sandbox needs and as people run these programs.

All times come from outside the programs: the probe reads the monotonic clock just before
it starts the program, and the server stamps each request with the same clock as it
arrives. "Server page requested" is the first GET / of the run; "first frame" is the
beacon the page sends from the second animation frame after its load event, carrying the
page's viewport size. The client's profile holds the server's address, so its time
includes its presentation check (GET /api/bureau, answered here as the demonstration
server does). Two seconds after the beacon has arrived, the PSS of each process of the
program's tree is read, again every quarter second until it settles; then the tree's
resident pages counted once each ("tree alone", which other programs running on the
machine do not change, unlike PSS; read by the run as root). surf cannot be started at a
given size: its window is brought to the size under measure once its page is shown, before
the memory is read, so its times are at its own 800 × 600 and its memory at the same size as
the others'.

Figures, not a test: nothing here passes or fails.
"""

import argparse
import http.server
import json
import os
import pwd
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VIRTUAL_DISPLAY = os.path.join(os.path.dirname(HERE), "tests", "gui", "virtual_display.py")
PYTHON = "/usr/bin/python3"
DEADLINE = 30.0
PSS_DELAY = 2.0  # seconds from the first frame to the first PSS sample
BEACON = "/premiere-image"
IDENTIFIER = "com.quorvex.solvane"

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


# ---- the local server ------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a real server would
    log_file = None
    lock = threading.Lock()

    def _stamp(self):
        arrived = time.monotonic_ns()
        agent = self.headers.get("User-Agent", "").replace(" ", "_")
        with self.lock:
            self.log_file.write(f"{arrived} {self.command} {self.path} {agent}\n")
            self.log_file.flush()

    def _answer(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self._stamp()
        path = self.path.split("?", 1)[0]
        if path == "/":
            self._answer(200, PAGE.encode(), "text/html; charset=utf-8")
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

    def log_message(self, *args):
        pass


def serve(log_path):
    """Starts the server on a free port of 127.0.0.1 in a thread; returns its address."""
    Handler.log_file = open(log_path, "a", buffering=1)
    os.chmod(log_path, 0o644)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/"


def requests_since(log_path, since_ns):
    out = []
    with open(log_path) as f:
        for line in f:
            stamp, method, path, *_ = line.split(" ")
            if int(stamp) >= since_ns:
                out.append((int(stamp), method, path))
    return out


# ---- processes and memory --------------------------------------------------------------

def descendants(root):
    """The process and its living descendants, as {pid: command line (list)}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    tree, pending = [root], [root]
    while pending:
        for pid in children.get(pending.pop(), []):
            tree.append(pid)
            pending.append(pid)
    out = {}
    for pid in tree:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        argv = [a.decode("utf-8", "replace") for a in argv if a]
        if len(argv) == 1:  # Chromium rewrites its children's command line as one string
            argv = argv[0].split(" ")
        out[pid] = (comm, argv)
    return out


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


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def tree_pss(root):
    """(total KiB, {role: KiB}) over the program's tree."""
    by_role = {}
    for pid, (comm, argv) in descendants(root).items():
        value = pss_kib(pid)
        if value is not None:
            r = role(comm, argv)
            by_role[r] = by_role.get(r, 0) + value
    return sum(by_role.values()), by_role


def tree_cpu_seconds(root):
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError):
            pass
    return total / ticks


def footprint_kib(root):
    """The resident memory of the program's tree with each physical page counted once: what
    its PSS would be with nothing else running. PSS splits a page among every process on the
    machine that maps it, so it drops whenever another WebKit program happens to run (a
    test, another engineer's build); this does not. Needs root (page frame numbers)."""
    import array

    frames = set()
    for pid in descendants(root):
        try:
            ranges, current = [], None
            with open(f"/proc/{pid}/smaps") as f:
                for line in f:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = head.split("-")
                        current = (int(start, 16), int(end, 16))
                    elif head == "Rss:" and int(line.split()[1]) > 0:
                        ranges.append(current)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for start, end in ranges:
                    pagemap.seek(start // 4096 * 8)
                    entries = array.array("Q")
                    entries.frombytes(pagemap.read((end - start) // 4096 * 8))
                    # Bit 63: present; bits 0-54: the frame.
                    frames.update(e & ((1 << 55) - 1) for e in entries if e >> 63)
        except OSError:
            continue
    frames.discard(0)
    return len(frames) * (os.sysconf("SC_PAGE_SIZE") // 1024) if frames else None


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


def settled_pss(root, deadline=10.0):
    """The tree's PSS once two samples a quarter second apart differ by less than 1 MiB
    (the last sample, with settled False, when that takes longer than `deadline`)."""
    end = time.monotonic() + deadline
    previous = tree_pss(root)
    while time.monotonic() < end:
        time.sleep(0.25)
        current = tree_pss(root)
        if abs(current[0] - previous[0]) < 1024:
            return current, True
        previous = current
    return previous, False


def become_subreaper():
    """What our programs leave behind becomes our child, so `stop` finds and ends it."""
    import ctypes

    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def stop(process):
    """Ends the program (SIGTERM, as a session would), then whatever it left, by their ids."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pid in descendants(os.getpid()):
        if pid == os.getpid():
            continue
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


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
    folder = os.path.join(os.environ["XDG_CONFIG_HOME"], IDENTIFIER)
    os.makedirs(folder, exist_ok=True)
    address = os.path.join(folder, "serveur.json")
    if not os.path.exists(address):
        with open(address, "w") as f:
            json.dump({"serveur": url}, f)
    # Written again before each start: the size under measure must not depend on how the
    # previous run ended.
    with open(os.path.join(folder, ".window-state.json"), "w") as f:
        json.dump({"principale": {"x": 0, "y": 0, "width": width, "height": height, "maximized": False,
                                  "visible": True, "decorated": True, "fullscreen": False}}, f)


def probe(args):
    become_subreaper()
    width, height = (int(n) for n in args.size.split("x"))
    if args.kind == "client":
        prepare_client_profile(args.url, width, height)
    argv = program_argv(args.kind, args.path, args.url, width, height)
    record = {"program": args.program, "profile": args.profile, "round": args.round}
    log = open(os.path.join(os.environ["HOME"], f"{args.program}.{args.profile}.log"), "wb")
    exec_ns = time.monotonic_ns()
    environment = dict(os.environ, **dict(e.split("=", 1) for e in args.env or []))
    process = subprocess.Popen(argv, stdout=log, stderr=log, env=environment)
    try:
        beacon = None
        end = time.monotonic() + DEADLINE
        while beacon is None and time.monotonic() < end and process.poll() is None:
            beacon = next((r for r in requests_since(args.log, exec_ns) if r[2].startswith(BEACON)), None)
            if beacon is None:
                time.sleep(0.005)  # reading the log; the times themselves are the server's
        if beacon is None:
            record["error"] = "exited before the beacon" if process.poll() is not None else "no beacon in time"
        else:
            record["cpu_s"] = tree_cpu_seconds(process.pid)
            at_shown, _ = tree_pss(process.pid)
            if args.kind == "surf":
                record["resized_to"] = match_window_size(process.pid, width, height)
            # Work a program puts off until after its first page (a dictionary, a cache)
            # still counts: the tree is measured from a moment later on.
            time.sleep(PSS_DELAY)
            (total, by_role), steady = settled_pss(process.pid)
            record["footprint_kib"] = footprint_kib(process.pid) if os.geteuid() == 0 else \
                footprint_from_outside(args.footprint_request, process.pid)
            query = dict(p.split("=", 1) for p in beacon[2].split("?", 1)[1].split("&"))
            requests = requests_since(args.log, exec_ns)
            first = {}
            for stamp, method, path in requests:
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

def session_user():
    """nobody when we run as root (Chromium refuses root without giving up its sandbox)."""
    if os.geteuid() != 0:
        return None
    return pwd.getpwnam("nobody")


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


def measure(work, url, log_path, results, program, kind, path, profile, rnd, size, home, extra_env):
    runtime = os.path.join(work, "r", f"{program}-{rnd}-{profile}")
    request = os.path.join(work, "r", f"footprint-{program}-{rnd}-{profile}")
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "GSETTINGS_BACKEND": "memory",
        "LANG": "C.UTF-8",
    }
    user = session_user()
    folders = [home, os.path.join(home, ".local"), env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"],
               env["XDG_CACHE_HOME"], runtime]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        if user:
            os.lchown(folder, user.pw_uid, user.pw_gid)
    os.chmod(runtime, 0o700)
    command = [PYTHON, VIRTUAL_DISPLAY, "dbus-run-session", "--", PYTHON, os.path.abspath(__file__), "probe",
               "--program", program, "--kind", kind, "--path", path, "--profile", profile, "--round", str(rnd),
               "--url", url, "--log", log_path, "--out", results, "--size", size,
               "--footprint-request", request]
    for setting in extra_env:
        command += ["--env", setting]
    if user:
        command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] + command
    with open(os.path.join(work, "sessions.log"), "ab") as out:
        session = subprocess.Popen(command, env=env, stdout=out, stderr=out, cwd=home)
        while session.poll() is None:
            answer_footprint(request)
            time.sleep(0.02)
        status = session.returncode
    if status != 0:
        print(f"  the session of {program} ({profile}, round {rnd}) ended with {status}", file=sys.stderr)
    shutil.rmtree(runtime, ignore_errors=True)


def run(args):
    programs = []
    for spec in args.program:
        name, rest = spec.split("=", 1)
        kind, path = rest.split(":", 1)
        programs.append((name, kind, path))
    work = os.path.abspath(args.work)
    homes = os.path.join(work, "homes")
    os.makedirs(homes, exist_ok=True)
    os.makedirs(os.path.join(work, "r"), exist_ok=True)
    os.chmod(work, 0o755)
    os.chmod(os.path.join(work, "r"), 0o1777)
    results = os.path.join(work, "results.jsonl")
    open(results, "a").close()
    os.chmod(results, 0o666)
    log_path = os.path.join(work, "server.log")
    url = serve(log_path)
    print(f"server {url}; window {args.size}; {args.runs} rounds of {', '.join(p[0] for p in programs)}", flush=True)
    for rnd in range(1, args.runs + 1):
        # The order turns every round, so that no program always follows the same one.
        shift = (rnd - 1) % len(programs)
        order = programs[shift:] + programs[:shift]
        for profile in ("fresh", "warm"):
            for name, kind, path in order:
                home = os.path.join(homes, f"{name}-{rnd}")  # the warm start reuses the fresh one's
                extra_env = [e.split(":", 1)[1] for e in args.env or [] if e.split(":", 1)[0] == name]
                measure(work, url, log_path, results, name, kind, path, profile, rnd, args.size, home, extra_env)
        for name, _, _ in programs:
            shutil.rmtree(os.path.join(homes, f"{name}-{rnd}"), ignore_errors=True)
        print(f"round {rnd} of {args.runs} done (load average {'%.2f %.2f %.2f' % os.getloadavg()})", flush=True)


# ---- the table -------------------------------------------------------------------------

def stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values), len(values)


def summary(args):
    with open(args.results) as f:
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
        ("exec → first frame, fresh", "fresh", lambda r: r["first_ms"][f"POST {BEACON}"], 0),
        ("exec → first frame, warm", "warm", lambda r: r["first_ms"][f"POST {BEACON}"], 0),
        ("PSS of the tree, page shown, fresh (MiB)", "fresh", lambda r: r["pss_kib"] / 1024, 1),
        ("PSS of the tree, page shown, warm (MiB)", "warm", lambda r: r["pss_kib"] / 1024, 1),
        ("tree alone, page shown, fresh (MiB)", "fresh", lambda r: r["footprint_kib"] / 1024, 1),
        ("tree alone, page shown, warm (MiB)", "warm", lambda r: r["footprint_kib"] / 1024, 1),
        ("CPU of the tree until first frame, warm (s)", "warm", lambda r: r["cpu_s"], 2),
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
            s = stats(values(n, profile, get))
            table[(label, n)] = s
            cells.append(f"{cell(s, digits):20s}")
        print(f"| {label:{width}s} | " + " | ".join(cells) + " |")
    # Each process's share, so that a change can be traced to one.
    roles = sorted({k for r in records if "pss_by_role_kib" in r for k in r["pss_by_role_kib"]},
                   key=lambda k: (["ui", "web", "network", "gpu"] + [k]).index(k))
    for profile in ("fresh", "warm"):
        for k in roles:
            cells = []
            for n in names:
                s = stats([r["pss_by_role_kib"].get(k, 0) / 1024 for r in good(n, profile)])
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
        ("exec → first frame, warm", "chromium", 0.80),
        ("PSS of the tree, page shown, fresh (MiB)", "surf", 0.80),
        ("PSS of the tree, page shown, warm (MiB)", "surf", 0.80),
        ("tree alone, page shown, fresh (MiB)", "surf", 0.80),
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
    print("\nper start, in order: page requested / first frame (ms) / PSS (MiB)")
    for n in names:
        for profile in ("fresh", "warm"):
            parts = []
            for r in good(n, profile):
                parts.append(f"{r['first_ms'].get('GET /', float('nan')):.0f}/"
                             f"{r['first_ms'].get(f'POST {BEACON}', float('nan')):.0f}/{r['pss_kib'] / 1024:.0f}")
            print(f"  {n:12s} {profile:5s} " + " ".join(parts))
    checks = [(n, p, r["first_ms"].get("GET /api/bureau")) for n in clients for p in ("fresh", "warm")
              for r in good(n, p)]
    for n in clients:
        for p in ("fresh", "warm"):
            s = stats([c for m, q, c in checks if m == n and q == p])
            if s:
                print(f"  {n}: exec → presentation check received, {p}: {cell(s)} ms")
    if failures:
        print(f"\n{len(failures)} start(s) failed; see above", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    r = commands.add_parser("run")
    r.add_argument("--work", required=True)
    r.add_argument("--runs", type=int, default=8)
    r.add_argument("--size", default="900x600")
    r.add_argument("--program", action="append", required=True, help="NAME=KIND:PATH, KIND client, surf or chromium")
    r.add_argument("--env", action="append", help="NAME:VARIABLE=VALUE, set for that program only")
    p = commands.add_parser("probe")
    for option in ("--program", "--kind", "--path", "--profile", "--round", "--url", "--log", "--out", "--size",
                   "--footprint-request"):
        p.add_argument(option, required=True)
    p.add_argument("--env", action="append")
    s = commands.add_parser("summary")
    s.add_argument("results")
    args = parser.parse_args()
    {"run": run, "probe": probe, "summary": summary}[args.command](args)


if __name__ == "__main__":
    main()
