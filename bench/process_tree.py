"""A program's process tree, seen from outside: its processes, their memory and CPU, and how
to end it with everything it started.

Memory comes in two figures. PSS (from smaps_rollup) is what the kernel charges each process,
a page shared by several processes split among them. The resident pages of the tree counted
once each ("tree alone", `footprint_kib`) is what its PSS would be with nothing else running:
PSS drops whenever another WebKit program happens to run on the machine (a test, another
engineer's build), this does not. It reads page frame numbers, which needs root.
"""

import array
import ctypes
import os
import signal
import subprocess
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
SETTLED_KIB = 1024  # two PSS samples closer than this are taken as settled
PAGEMAP_CHUNK = 1 << 18  # pagemap entries read at once (2 MiB), whatever the mapping's size


def descendants(root):
    """The process and its living descendants, as {pid: (command name, command line as a list)}."""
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


def pss_kib(pid):
    """The process's PSS in KiB; None once it has gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def by_command_name(comm, argv):
    return comm


def tree_pss(root, group=by_command_name):
    """(total KiB, {group: KiB}) over the tree, `group(comm, argv)` naming each process's share."""
    shares = {}
    for pid, (comm, argv) in descendants(root).items():
        value = pss_kib(pid)
        if value is not None:
            key = group(comm, argv)
            shares[key] = shares.get(key, 0) + value
    return sum(shares.values()), shares


def settled_pss(root, group=by_command_name, deadline=10.0):
    """((total, shares), True) once two samples of `tree_pss` a quarter second apart differ by
    less than 1 MiB; the last sample with False when that takes longer than `deadline`."""
    end = time.monotonic() + deadline
    previous = tree_pss(root, group)
    while time.monotonic() < end:
        time.sleep(0.25)
        current = tree_pss(root, group)
        if abs(current[0] - previous[0]) < SETTLED_KIB:
            return current, True
        previous = current
    return previous, False


def start_ticks(pid):
    """When the process started, in clock ticks since boot; None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def started_ms(root, group=by_command_name):
    """{group: ms} when the first living process of each group started, from the start of
    `root`. The kernel counts in clock ticks, so these move in steps of 10 ms."""
    origin = start_ticks(root)
    if origin is None:
        return {}
    ms_per_tick = 1000 / os.sysconf("SC_CLK_TCK")
    firsts = {}
    for pid, (comm, argv) in descendants(root).items():
        ticks = start_ticks(pid)
        if ticks is not None:
            key = group(comm, argv)
            firsts[key] = min(firsts.get(key, ticks), ticks)
    return {key: (ticks - origin) * ms_per_tick for key, ticks in firsts.items()}


def tree_cpu_seconds(root):
    """User and system CPU time the living tree has used, in seconds."""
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


def threads_runtime_ns(root):
    """{(pid, tid): ns on CPU} for every thread of the tree (schedstat's first field)."""
    out = {}
    for pid in descendants(root):
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    out[(pid, int(tid))] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return out


def footprint_kib(root):
    """The tree's resident memory with each physical page counted once, in KiB (see the module's
    note). None when nothing could be read, as happens without root."""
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
                        count = min(left, PAGEMAP_CHUNK)
                        entries = array.array("Q")
                        entries.frombytes(pagemap.read(count * 8))
                        left -= count
                        # Bit 63: present; bits 0-54: the frame.
                        frames.update(e & ((1 << 55) - 1) for e in entries if e >> 63)
        except OSError:
            continue
    frames.discard(0)  # what an unprivileged reader sees for every page
    return len(frames) * PAGE_KIB if frames else None


def become_subreaper():
    """What our programs start and leave behind becomes our child, so `stop` finds and ends it."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def stop(process):
    """Ends a program we started (SIGTERM, as a session would, then SIGKILL after 10 s), then
    whatever of ours is still here, by their ids."""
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
