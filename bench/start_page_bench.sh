#!/usr/bin/env bash
# Start-up time and memory of the client beside MiniBrowser, the engine's own sample browser.
#   bench/start_page_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
#
# Every measurement gets its own X server, D-Bus session and empty HOME/XDG folders:
#   client-start  BUILD_DIR/solvane, first launch, until "Version x.y.z" of its start page is shown
#   mb-start      MiniBrowser on a file copy of that page in the same look, until the same text
#   mb-exit       MiniBrowser --exit-after-load on that copy: exec to exit, the browser's own view
#   client-demo   BUILD_DIR/solvane with a saved address of the demonstration server, until its
#                 home page is shown (server check, start page, then the server's page)
#   mb-demo       MiniBrowser straight on the demonstration server's home page
# "Shown" is seen from outside: a probe reads the accessibility tree every 10 ms until the text
# is there (nothing is added to the client). The text appeared between the start of the
# previous poll and that moment: the "probe resolution" printed with each figure. Then PSS is
# summed over smaps_rollup of the program and all its descendants (UI, web and network
# processes), at that moment and again once it has settled, with the tree's resident pages
# counted once each ("tree alone"), which other WebKit programs running on the machine do not
# change. Each run does all of the above with the default renderer and with
# WEBKIT_DISABLE_DMABUF_RENDERER=1. Figures, not a test: nothing here passes or fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-build}
runs=${2:-9}
client="$build_dir/solvane"
demo_server="$build_dir/solvane_demo_server"
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
python=/usr/bin/python3  # Debian's own interpreter: the one that sees pyatspi

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
for program in "$client" "$demo_server"; do
  [[ -x "$program" ]] || { echo "$program is missing: build the solvane and solvane_demo_server targets" >&2; exit 1; }
done
[[ -x "$minibrowser" ]] || { echo "MiniBrowser not found at $minibrowser (package libwebkit2gtk-4.1-0)" >&2; exit 1; }
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "$python cannot import pyatspi (python3-pyatspi)" >&2; exit 1; }

version=$(sed -n 's/^project(solvane VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n "$version" ]] || { echo "no version found in $source_dir/CMakeLists.txt" >&2; exit 1; }
start_text="Version $version"
demo_text="Bienvenue sur le serveur de démonstration"

# Short paths: GTK's accessibility socket lives under XDG_RUNTIME_DIR.
work=$(mktemp -d /tmp/sbXXXXXX)
trap 'rm -rf "$work" 2>/dev/null || true' EXIT

# The comparable page: the start page's own files, with a stand-in for the bridge that
# answers `infos` in the first-launch mode at once, loaded before the page's script.
mkdir -p "$work/page"
cp "$source_dir"/interface/{index.html,accueil.js,style.css,logo.svg} "$work/page/"
cat >"$work/page/pont.js" <<JS
window.__BRIDGE__ = { invoke: () => Promise.resolve(
  { version: "$version", etat: "premier", serveur: null, verrouille: false, erreur: null }) };
JS
sed -i 's|<script src="accueil.js" defer></script>|<script src="pont.js"></script>&|' "$work/page/index.html"
grep -q 'pont.js' "$work/page/index.html" || { echo "could not add the bridge stand-in to the page" >&2; exit 1; }
page_url="file://$work/page/index.html"

# Our own copies: the build folder is shared, and a rebuild during the run would change the
# program under measure (or make it unreadable while it is linked).
echo "client: copy of $client ($(stat -c '%y' "$client" | cut -d. -f1)), showing \"$start_text\""
cp "$client" "$work/solvane"
cp "$demo_server" "$work/solvane_demo_server"
client="$work/solvane"
demo_server="$work/solvane_demo_server"

cat >"$work/startup.py" <<'PYTHON'
"""Runs one program and watches it from outside (probe), or sums up the probes (summary)."""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

POLL_INTERVAL = 0.010
DEADLINE = 60.0


def descendants(root):
    """The process and every descendant still alive, as {pid: command name}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields start after the last ")".
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    tree = {}
    try:
        with open(f"/proc/{root}/comm") as f:
            tree[root] = f.read().strip()
    except OSError:
        return tree
    pending = [root]
    while pending:
        for pid, name in children.get(pending.pop(), []):
            tree[pid] = name
            pending.append(pid)
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def pss_of_tree(root):
    """(total PSS in KiB, {command name: PSS KiB}) over the process tree."""
    by_name = {}
    for pid, name in descendants(root).items():
        value = pss_kib(pid)
        if value is not None:
            by_name[name] = by_name.get(name, 0) + value
    return sum(by_name.values()), by_name


def footprint_kib(root):
    """The resident memory of the process tree counted once per physical page, in KiB: what
    its PSS would be with nothing else running. PSS splits a page among every process on
    the machine that maps it, so it drops when another WebKit program happens to run; this
    does not. Needs root (page frame numbers); None otherwise."""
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
                    left = (end - start) // 4096
                    while left:
                        count = min(left, 1 << 18)
                        entries = array.array("Q")
                        entries.frombytes(pagemap.read(count * 8))
                        left -= count
                        # Bit 63: present; bits 0-54: the frame.
                        frames.update(e & ((1 << 55) - 1) for e in entries if e >> 63)
        except OSError:
            continue
    frames.discard(0)
    return len(frames) * (os.sysconf("SC_PAGE_SIZE") // 1024) if frames else None


def settled_pss(root, deadline=10.0):
    """(totals, by name, settled) once two samples a quarter second apart differ by less
    than 1 MiB of PSS; the last sample, not settled, when that takes longer than `deadline`."""
    end = time.monotonic() + deadline
    previous = pss_of_tree(root)
    while time.monotonic() < end:
        time.sleep(0.25)
        current = pss_of_tree(root)
        if abs(current[0] - previous[0]) < 1024:
            return (*current, True)
        previous = current
    return (*previous, False)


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


def become_subreaper():
    """Processes our programs start and leave behind become our children, so stop() finds them."""
    import ctypes

    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def stop(process):
    """Ends a program we started, then whatever it started that is still here, by their ids."""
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
            folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "com.quorvex.solvane")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "serveur.json"), "w") as f:
                json.dump({"serveur": url}, f)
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
                at_shown, _ = pss_of_tree(process.pid)
                settled, by_name, steady = settled_pss(process.pid)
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


def figures(records, key):
    values = [r[key] for r in records if key in r]
    if not values:
        return None
    return statistics.median(values), min(values), max(values), len(values)


def summary(args):
    with open(args.results) as f:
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
    for renderer in ("default", "no-dmabuf"):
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
    for renderer in ("default", "no-dmabuf"):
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


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("probe")
    p.add_argument("--name", required=True)
    p.add_argument("--renderer", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--text", help="wait until this text is shown; without it, wait for the exit")
    p.add_argument("--demo-server", help="start this demonstration server; {url} in argv is its address")
    p.add_argument("--save-address", action="store_true", help="save the server's address for the client")
    p.add_argument("argv", nargs=argparse.REMAINDER)
    s = commands.add_parser("summary")
    s.add_argument("results")
    args = parser.parse_args()
    probe(args) if args.command == "probe" else summary(args)


main()
PYTHON

results="$work/results.jsonl"

# One measurement in its own X server and D-Bus session, with an empty HOME.
measure() {
  local renderer=$1
  shift
  local root
  root=$(mktemp -d "$work/uXXXX")
  mkdir -p "$root/h/.config" "$root/h/.local/share" "$root/h/.cache" "$root/r"
  chmod 700 "$root/r"
  local -a environment=(HOME="$root/h" XDG_CONFIG_HOME="$root/h/.config" XDG_DATA_HOME="$root/h/.local/share"
    XDG_CACHE_HOME="$root/h/.cache" XDG_RUNTIME_DIR="$root/r" GSETTINGS_BACKEND=memory LANG=C.UTF-8)
  if [[ "$renderer" == no-dmabuf ]]; then
    environment+=(WEBKIT_DISABLE_DMABUF_RENDERER=1)
  fi
  env -u NO_AT_BRIDGE -u WEBKIT_DISABLE_DMABUF_RENDERER "${environment[@]}" \
    "$python" "$source_dir/tests/gui/virtual_display.py" dbus-run-session -- \
    "$python" "$work/startup.py" probe --renderer "$renderer" --out "$results" "$@" \
    >>"$work/sessions.log" 2>&1 || echo "a session failed: see the log below" >&2
  # A helper of the session may still be closing its files; the trap cleans up what stays.
  rm -rf "$root" 2>/dev/null || true
}

echo "MiniBrowser of libwebkit2gtk-4.1-0 $(dpkg-query -W -f '${Version}' libwebkit2gtk-4.1-0 2>/dev/null || echo '(version unknown)')"
echo "$runs runs; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for run in $(seq 1 "$runs"); do
  for renderer in default no-dmabuf; do
    measure "$renderer" --name client-start --text "$start_text" -- "$client"
    measure "$renderer" --name mb-start --text "$start_text" -- "$minibrowser" "$page_url"
    measure "$renderer" --name mb-exit -- "$minibrowser" --exit-after-load "$page_url"
    measure "$renderer" --name client-demo --text "$demo_text" --demo-server "$demo_server" --save-address -- "$client"
    measure "$renderer" --name mb-demo --text "$demo_text" --demo-server "$demo_server" -- "$minibrowser" "{url}"
  done
  echo "run $run of $runs done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
done

"$python" "$work/startup.py" summary "$results"
if grep -q '"error"' "$results"; then
  echo "--- session output ---" >&2
  tail -n 50 "$work/sessions.log" >&2
fi
