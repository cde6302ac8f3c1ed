#!/usr/bin/env python3
"""Counts the syncs, deletions and renames one run of a command makes, and
the time spent in them, with strace (outside any timed round: strace slows
every traced call).

    sync_count.py OUT.json NAME CWD PREPARE -- ARGV...
    sync_count.py --table OUT.json

The first form runs PREPARE (shell text, or "" for none), then ARGV in CWD
under "strace -f -c -w" limited to fsync, fdatasync, unlink, unlinkat,
rename, renameat and renameat2, and adds to OUT.json under NAME, for each of
those calls made, the number of calls and the seconds spent in them (wall
clock, summed over the threads), and the seconds of the whole traced run.
Standard input is /dev/null, standard output and error are thrown away.
Without strace it notes so on standard error and records nothing.

Forcings queued in one call through the kernel's submission ring are made
by the kernel's own workers, which strace does not see: it shows only the
io_uring_enter calls that queued them. Where perf can count the ring's
requests (root, or a kernel that lets users trace), PREPARE and ARGV are run
once more under "perf stat -e io_uring:io_uring_submit_req" and that count
is recorded too (every request the program queues there is a forcing).

The second form prints OUT.json as a table.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CALLS = ["fsync", "fdatasync", "unlink", "unlinkat", "rename", "renameat",
         "renameat2", "io_uring_enter"]


def parse(summary):
    """The rows of strace's -c table: {call: [calls, seconds]}."""
    rows = {}
    for line in summary.splitlines():
        parts = line.split()
        # % time, seconds, usecs/call, calls, [errors,] syscall
        if len(parts) >= 5 and parts[-1] in CALLS:
            try:
                rows[parts[-1]] = [int(parts[3]), float(parts[1])]
            except ValueError:
                pass
    return rows


def count(out, name, cwd, prepare, argv):
    if not shutil.which("strace"):
        print("sync_count.py: no strace (apt-get install -y strace); no sync "
              "counts", file=sys.stderr)
        return
    if prepare:
        subprocess.run(["sh", "-c", prepare], check=True)
    fd, trace = tempfile.mkstemp(prefix="sync-count-", suffix=".txt")
    os.close(fd)
    try:
        start = time.perf_counter()
        done = subprocess.run(
            ["strace", "-f", "-c", "-w", "-e", "trace=" + ",".join(CALLS),
             "-o", trace] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        rows = parse(open(trace).read())
    finally:
        os.remove(trace)
    if done.returncode != 0:
        print("sync_count.py: %s exited with %d" % (name, done.returncode),
              file=sys.stderr)
    results = json.load(open(out)) if os.path.exists(out) else {}
    results[name] = {"calls": rows, "seconds": seconds,
                     "ring": ring_requests(cwd, prepare, argv)}
    json.dump(results, open(out, "w"), indent=1)


def ring_requests(cwd, prepare, argv):
    """Requests the run queued in submission rings, counted by perf; None
    where perf cannot count them."""
    if not shutil.which("perf"):
        return None
    if prepare:
        subprocess.run(["sh", "-c", prepare], check=True)
    done = subprocess.run(
        ["perf", "stat", "-x,", "-e", "io_uring:io_uring_submit_req", "--"]
        + argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True)
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and "io_uring_submit_req" in fields[2]:
            try:
                return int(fields[0])
            except ValueError:
                return None
    return None


def table(out):
    results = json.load(open(out)) if os.path.exists(out) else {}
    if not results:
        return
    def calls(r, *names):
        return sum(r["calls"].get(n, [0, 0])[0] for n in names)
    def ms(r, *names):
        return 1000 * sum(r["calls"].get(n, [0, 0])[1] for n in names)
    print("| run (one, under strace -f -c -w) | fsync | fdatasync | ms in "
          "fsync + fdatasync | io_uring_enter | forcings in the ring (perf) "
          "| ms in io_uring_enter | unlink(at) | rename(at/at2) | ms in "
          "unlink + rename | traced run s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, r in results.items():
        ring = r.get("ring")
        print("| %s | %d | %d | %.1f | %d | %s | %.1f | %d | %d | %.1f | %.3f |"
              % (name, calls(r, "fsync"), calls(r, "fdatasync"),
                 ms(r, "fsync", "fdatasync"), calls(r, "io_uring_enter"),
                 "-" if ring is None else str(ring), ms(r, "io_uring_enter"),
                 calls(r, "unlink", "unlinkat"),
                 calls(r, "rename", "renameat", "renameat2"),
                 ms(r, "unlink", "unlinkat", "rename", "renameat",
                    "renameat2"),
                 r["seconds"]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(sys.argv[2])
        return 0
    if len(sys.argv) < 7 or sys.argv[5] != "--":
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    out, name, cwd, prepare = sys.argv[1:5]
    count(out, name, cwd, prepare, sys.argv[6:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
