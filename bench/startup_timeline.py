"""Where the client's start-up goes, seen from outside: one start under strace.

    startup_timeline.py SOLVANE [RUNS] [--no-strace]

Starts SOLVANE (with the local server of startup_bench.py saved as its server address,
an empty profile each time) in its own X server and D-Bus session under
`strace -f --seccomp-bpf`, tracing only process starts, connections, the HTTP exchange and
the files it opens, then prints, per phase, the median time from exec (ms): libraries
loaded, X display opened, settings read, network and web processes started, the
presentation check's connection, request and answer, then the server's own stamps of the
check, the page and the page's first-frame beacon, and the marks of a build instrumented
for the purpose (lines "@@ <CLOCK_MONOTONIC seconds> <what>" on standard error). strace
slows every traced call down, the web process's most: the phases' order is the point, not
their absolute values. With --no-strace, only the server's stamps and the marks, undisturbed.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import harness  # noqa: E402
import startup_bench as bench  # noqa: E402

LINE = re.compile(r"^(\d+) +(\d+\.\d+) (\w+)\((.*)$")


def phases(trace_path, exec_real):
    """{phase: seconds after exec} from the strace output, first occurrence of each."""
    found = {}
    process = {}  # thread id -> the process it belongs to ("ui", "network", "web", ...)
    check = {}  # thread id -> the file descriptor of the check's connection

    def mark(name, stamp):
        found.setdefault(name, stamp - exec_real)

    with open(trace_path) as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue
            tid, stamp, call, rest = int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)
            owner = process.setdefault(tid, "ui")
            result = rest.rsplit(" = ", 1)[-1].split(" ", 1)[0]
            if call in ("clone", "clone3") and result.isdigit():
                process[int(result)] = owner if "CLONE_THREAD" in rest else "child of " + owner
            elif call == "execve" and not result.startswith("-"):
                for kind in ("Network", "Web"):
                    if f"WebKit{kind}Process" in rest:
                        process[tid] = kind.lower()
                        count = sum(1 for k in found if k.startswith(f"{kind.lower()} process exec")) + 1
                        mark(f"{kind.lower()} process exec" + (f" #{count}" if count > 1 else ""), stamp)
            elif call == "openat" and not result.startswith("-") and owner == "ui":
                for needle, name in (("libwebkit2gtk", "WebKitGTK library opened"), ("gtk.css", "GTK theme read"),
                                     ("serveur.json", "saved address read"),
                                     (".window-state.json", "window state read")):
                    if needle in rest:
                        mark(name, stamp)
            elif call == "openat" and not result.startswith("-") and "cookies.sqlite" in rest:
                mark(f"cookie store opened ({owner})", stamp)
            elif call == "connect" and "X11-unix" in rest and owner == "ui":
                mark("X display connected", stamp)
            elif call == "connect" and "127.0.0.1" in rest:
                if owner == "ui" and "check: connect" not in found:
                    check[tid] = rest.split(",", 1)[0]
                    mark("check: connect", stamp)
                elif owner == "network":
                    mark("network process: connect", stamp)
            elif call == "sendto" and tid in check and rest.startswith(check[tid] + ","):
                mark("check: request sent", stamp)
            elif call == "recvfrom" and tid in check and rest.startswith(check[tid] + ",") and result.isdigit() and int(result) > 0:
                mark("check: answer read", stamp)
    return found


def one_start(solvane, url, log_path, work, number, traced):
    home = os.path.join(work, f"h{number}")
    runtime = os.path.join(work, f"r{number}")
    env = dict(harness.private_environment(home, runtime), PATH="/usr/local/bin:/usr/bin:/bin")
    harness.make_folders(env)
    trace = os.path.join(work, f"trace{number}")
    marks = os.path.join(work, f"marks{number}")
    tracer = f"'strace','-f','--seccomp-bpf','-ttt','-o',{trace!r},'-e'," \
             f"'trace=execve,openat,connect,sendto,recvfrom,clone,clone3'," if traced else ""
    inner = (f"import os,subprocess,sys,time\n"
             f"sys.dont_write_bytecode=True; sys.path.insert(0,{os.path.dirname(os.path.abspath(__file__))!r})\n"
             f"import process_tree as t, startup_bench as b\n"
             f"t.become_subreaper(); b.prepare_client_profile({url!r}, 1280, 820)\n"
             f"m=time.monotonic_ns(); r=time.time()\n"
             f"p=subprocess.Popen([{tracer}{solvane!r}],stdout=subprocess.DEVNULL,"
             f"stderr=open({marks!r},'w'))\n"
             f"end=time.monotonic()+60\n"
             f"while time.monotonic()<end and not any(x[2].startswith(b.BEACON) for x in "
             f"b.requests_since({log_path!r}, m)): time.sleep(0.01)\n"
             f"print(m, r)\n"
             f"t.stop(p)\n")
    out = subprocess.run(harness.in_session([harness.PYTHON, "-c", inner]), env=env, capture_output=True, text=True,
                         cwd=work)
    exec_mono, exec_real = (float(x) for x in out.stdout.split()[-2:])
    found = phases(trace, exec_real) if traced else {}
    for stamp, method, path in bench.requests_since(log_path, int(exec_mono)):
        found.setdefault(f"server: {method} {path.split('?', 1)[0]}", (stamp - exec_mono) / 1e9)
    # A build instrumented for the purpose writes "@@ <CLOCK_MONOTONIC seconds> <what>" lines.
    with open(marks, errors="replace") as f:
        for line in f:
            if line.startswith("@@ "):
                _, stamp, what = line.rstrip("\n").split(" ", 2)
                found.setdefault(f"mark: {what}", float(stamp) - exec_mono / 1e9)
    shutil.rmtree(home, ignore_errors=True)
    return found


def main():
    traced = "--no-strace" not in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--no-strace"]
    solvane = os.path.abspath(arguments[0])
    runs = int(arguments[1]) if len(arguments) > 1 else 5
    work = tempfile.mkdtemp(prefix="stl", dir="/tmp")
    try:
        log_path = os.path.join(work, "server.log")
        url = bench.serve(log_path)
        starts = [one_start(solvane, url, log_path, work, n, traced) for n in range(runs)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    names = sorted({k for s in starts for k in s}, key=lambda k: statistics.median(s[k] for s in starts if k in s))
    print(f"{runs} starts of {solvane}{' under strace' if traced else ''}; load average {'%.2f %.2f %.2f' % os.getloadavg()}")
    for name in names:
        values = [s[name] * 1000 for s in starts if name in s]
        print(f"  {name:36s} {statistics.median(values):7.0f} ms  ({min(values):.0f}–{max(values):.0f}, n={len(values)})")


main()
