#!/usr/bin/env python3
"""Several gumbit runs started together in one board directory.

A cron run that overlaps one started by hand must not corrupt the log or the
state file: the first run to open the control file holds a lock on it to
its end, and a run that finds it held stops at once with "Permission
denied" (exit code 1) before it touches any other file.

Every round starts 2 to 8 runs at the same moment on a fresh copy of a board
of (by default) 6,000 messages, with and without NOKILL, LOG and CLEAR, and
then checks:

  * each run ended with 0, or with 1 and exactly the banner and the lock's
    stop message on its screen (nothing searched, nothing reported);
  * no message was reported by two runs that delete, every message such a
    run reported is gone, and every message that is gone was reported by
    exactly one of them;
  * "GumBit.Log" is a clean sequence of blocks (date and time line, report
    entries, closing "Killed" line), one block per run with LOG that
    reported anything, each holding exactly that run's reports in its
    order: no report lost, none twice, nothing torn;
  * "GumBit.Dat" is exactly one record per area entry.

Each round is tried with all runs started at once, then with the starts
spread over a few runs' time (so that runs also follow one another), and is
repeated (up to --tries times) until at least one of its runs was refused,
so the refusal is seen to work and not only runs that happened not to
overlap.

Usage: concurrent_test.py BINARY [--messages N] [--tries N] [--seed S] [--keep]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

RECORD = 62
AREAS = [b"mail/a", b"mail/b", b"Net", b"echo/c"]
NAMES = [b"Bob Dunce", b"Alice Smith"]
STOP = re.compile(rb"\A\n\rQuillamy's GumBit III, Grand Son of GumBit\.\n\r"
                  rb"\r\nPermission denied in module GUMBIT   at address "
                  rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n(\r\nHit any key[^\r]*\r\n)?\Z")
REPORT = re.compile(rb"  Message From: [^\n]* Containing [^\n]*\n\r"
                    rb"    Deleted ([^\n\r]*)\n\r")
STAMP = rb"\d\d-\d\d-\d\d\d\d \d\d:\d\d:\d\d\n\r"
LOG_BLOCK = re.compile(STAMP + rb"((?:  Message From: [^\n]* Containing [^\n]*"
                       rb"\n\r    Deleted [^\r\n]*\r\n)+)"
                       rb"\n\rKilled (\d+) Messages from GumBits\r\n")
LOG_ENTRY = re.compile(rb"    Deleted ([^\r\n]*)\r\n")

# Each round: the command lines of the runs started together.
ROUNDS = [
    [["LOG"], ["LOG"]],
    [["CLEAR", "LOG"], ["CLEAR", "LOG"], ["CLEAR", "LOG"]],
    [["LOG"], ["CLEAR", "LOG"], ["NOKILL", "LOG"], ["CLEAR"]],
    [["NOKILL", "LOG"], ["NOKILL", "LOG"], ["NOKILL"], ["LOG"], ["CLEAR", "LOG"]],
    [["CLEAR", "LOG"]] * 4 + [["NOKILL", "CLEAR", "LOG"]] * 4,
]


def build_board(root, messages, rng):
    os.makedirs(root)
    for area in AREAS:
        os.makedirs(os.path.join(root, area))
    for n in range(1, messages + 1):
        area = AREAS[n % len(AREAS)]
        body = bytearray(b" ".join(rng.choice([b"hello", b"modem", b"board",
                                               b"bob", b"dunce", b"smith"])
                                   for _ in range(rng.randint(20, 200))))
        if rng.random() < 0.1:
            name = rng.choice(NAMES)
            at = rng.randint(0, len(body))
            body[at:at] = name.lower() if rng.random() < 0.5 else name
        sender = b"Sender %d" % n
        head = (sender.ljust(36, b"\0") + b"All".ljust(36, b"\0") +
                b"Subject".ljust(72, b"\0") + b"\0" * 46)
        with open(os.path.join(root, area, b"%d.MSG" % (n // len(AREAS) + 1)),
                  "wb") as f:
            f.write(head + bytes(body) + b"\0")
    with open(os.path.join(root, b"Gumbit.Ctl"), "wb") as f:
        f.write(b"Gumbits\r\n" + b"".join(n + b"\r\n" for n in NAMES) +
                b"Areas\r\n" + b"".join(a + b"/\r\n" for a in AREAS))


def copy_board(master, root):
    """Hard links: the program only reads messages and unlinks them."""
    for dirpath, _, filenames in os.walk(master):
        rel = os.path.relpath(dirpath, master)
        os.makedirs(os.path.join(root, rel), exist_ok=True)
        for name in filenames:
            src = os.path.join(dirpath, name)
            dst = os.path.join(root, rel, name)
            if name == b"Gumbit.Ctl":
                shutil.copyfile(src, dst)
            else:
                os.link(src, dst)


def messages_of(root):
    out = set()
    for area in AREAS:
        for name in os.listdir(os.path.join(root, area)):
            out.add(area + b"/" + name)
    return out


def check_round(root, runs, before):
    """Returns (problems, refused count)."""
    problems = []
    refused = 0
    killing_reports = {}
    log_runs = []
    for i, (args, code, out, err) in enumerate(runs):
        what = "run %d %s" % (i, " ".join(args))
        if code == 1 and STOP.match(out):
            refused += 1
            continue
        if code != 0:
            problems.append("%s: exit code %d, screen tail %r, stderr %r" %
                            (what, code, out[-200:], err[-200:]))
            continue
        if err:
            problems.append("%s: standard error %r" % (what, err[:200]))
        reports = [m.group(1) for m in REPORT.finditer(out)]
        killed = re.search(rb"\n\rKilled (\d+) Messages from GumBits\n\r", out)
        if (int(killed.group(1)) if killed else 0) != len(reports):
            problems.append("%s: %d reports but Killed line %r" %
                            (what, len(reports), killed and killed.group(0)))
        if "NOKILL" not in args:
            for path in reports:
                if path in killing_reports:
                    problems.append("%r reported by %s and by run %d" %
                                    (path, what, killing_reports[path]))
                killing_reports[path] = i
        if "LOG" in args and reports:
            log_runs.append((i, reports))
    after = messages_of(root)
    gone = before - after
    reported = set(killing_reports)
    for path in sorted(gone - reported):
        problems.append("deleted without a report: %r" % path)
    for path in sorted(reported - gone):
        problems.append("reported by a deleting run, still there: %r" % path)

    log_path = os.path.join(root, b"GumBit.Log")
    log = b""
    if os.path.exists(log_path):
        with open(log_path, "rb") as f:
            log = f.read()
    blocks, pos = [], 0
    while pos < len(log):
        m = LOG_BLOCK.match(log, pos)
        if not m:
            problems.append("log torn or garbled at offset %d: %r" %
                            (pos, log[pos:pos + 120]))
            break
        entries = [e.group(1) for e in LOG_ENTRY.finditer(m.group(1))]
        if int(m.group(2)) != len(entries):
            problems.append("log block at %d: %d entries, Killed %s" %
                            (pos, len(entries), m.group(2)))
        blocks.append(entries)
        pos = m.end()
    left = list(log_runs)
    for entries in blocks:
        for k, (i, reports) in enumerate(left):
            if reports == entries:
                del left[k]
                break
        else:
            problems.append("log block of %d entries belongs to no run" %
                            len(entries))
    for i, reports in left:
        problems.append("the %d reports of run %d are not in the log" %
                        (len(reports), i))

    dat_path = os.path.join(root, b"GumBit.Dat")
    size = os.path.getsize(dat_path) if os.path.exists(dat_path) else -1
    if size != RECORD * (len(AREAS) + 1):
        problems.append("GumBit.Dat is %d bytes, want %d" %
                        (size, RECORD * (len(AREAS) + 1)))
    return problems, refused


def start_together(binary, root, round_args, spread, rng):
    """Starts the runs at once, or spread at random over `spread` seconds.
    Their output goes to files, so no run waits for a reader."""
    delays = sorted(rng.uniform(0, spread) for _ in round_args)
    outputs = os.path.join(root, b"..", os.path.basename(root) + b".out")
    os.makedirs(outputs)
    started = time.monotonic()
    procs = []
    for i, (args, delay) in enumerate(zip(round_args, delays)):
        wait = started + delay - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        with open(os.path.join(outputs, b"%d.out" % i), "wb") as out, \
                open(os.path.join(outputs, b"%d.err" % i), "wb") as err:
            procs.append(subprocess.Popen([binary] + args, cwd=root,
                                          stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err))
    runs = []
    for i, (args, proc) in enumerate(zip(round_args, procs)):
        proc.wait(timeout=300)
        with open(os.path.join(outputs, b"%d.out" % i), "rb") as f:
            out = f.read()
        with open(os.path.join(outputs, b"%d.err" % i), "rb") as f:
            err = f.read()
        runs.append((args, proc.returncode, out, err))
    shutil.rmtree(outputs)
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--messages", type=int, default=6000)
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--keep", action="store_true")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.binary)
    top = os.fsencode(tempfile.mkdtemp(prefix="gumbit-concurrent-"))
    master = os.path.join(top, b"master")
    build_board(master, opts.messages, random.Random(opts.seed))
    # How long one run takes: later tries spread the starts over a few times
    # that, so that runs also follow one another and overlap in part.
    root = os.path.join(top, b"timing")
    copy_board(master, root)
    t0 = time.monotonic()
    subprocess.run([binary, "NOKILL"], cwd=root, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    one_run = time.monotonic() - t0
    shutil.rmtree(root)
    print("one run takes %.3f s" % one_run)
    rng = random.Random(opts.seed)
    failures = 0
    for number, round_args in enumerate(ROUNDS, 1):
        seen_refusal = False
        for attempt in range(1, opts.tries + 1):
            root = os.path.join(top, b"round-%d-%d" % (number, attempt))
            copy_board(master, root)
            before = messages_of(root)
            # at once, then spread over about two and five runs' time
            spread = one_run * (0.0, 2.0, 5.0)[(attempt - 1) % 3]
            runs = start_together(binary, root, round_args, spread, rng)
            problems, refused = check_round(root, runs, before)
            codes = [code for _, code, _, _ in runs]
            print("round %d try %d: %d runs, spread over %.2f s, exit codes "
                  "%s, %d refused" % (number, attempt, len(runs), spread,
                                      codes, refused), flush=True)
            if problems:
                failures += 1
                print("FAIL round %d (%s):" % (number, os.fsdecode(root)))
                for p in problems[:12]:
                    print("   ", p)
                break
            if not opts.keep:
                shutil.rmtree(root)
            seen_refusal = seen_refusal or refused > 0
            if seen_refusal and attempt >= 3:
                break
        else:
            if not seen_refusal:
                failures += 1
                print("FAIL round %d: no run was ever refused in %d tries" %
                      (number, opts.tries))
    if failures == 0 and not opts.keep:
        shutil.rmtree(top)
    print("concurrent test: %s" % ("%d failing round(s)" % failures
                                   if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
