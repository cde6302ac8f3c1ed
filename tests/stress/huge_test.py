#!/usr/bin/env python3
"""Huge and hostile inputs for gumbit, with the peak memory of every run.

Scenarios (each in a fresh directory, each run under /usr/bin/time -v):

  names-areas   a control file of 100,000 names and 10,000 area lines (one
                in a hundred exists and holds messages); hits on the first,
                a middle and the last listed name; then a second run that
                honours the state file of 10,001 records
  sparse        2 GiB sparse messages: a name ending at the very last byte,
                a name only in the first 144 bytes, a name across byte 144,
                and one a little over 2 GiB without any name; first with
                HEADER, then without
  many-files    100,000 messages in one area (numbers repeat through leading
                zeros, since message numbers are 16-bit), 1 in 100 a hit,
                with LOG; then a second run honouring the state file
  long-names    listed names of 64 KiB, one of them in a message
  big-state     a 2 GiB sparse "GumBit.Dat" of three areas whose records
                lie at its start, in its middle and at its very end
  long-area     an area line of 40,000 bytes (too long a path for the
                system: a missing area whose progress line is 40 KB long)

Every run must end with exit code 0 and leave exactly the expected files,
records and log entries; its peak resident set size must stay below
--max-rss MiB.  The figures are printed as a table at the end.

Usage: huge_test.py BINARY [--scale F] [--max-rss MIB] [--only NAME...]
--scale shrinks (or grows) the counts; the 2 GiB files keep their size.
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
GIB = 1 << 30
RESULTS = []
FAILURES = []


def fail(scenario, message):
    FAILURES.append("%s: %s" % (scenario, message))
    print("FAIL %s: %s" % (scenario, message), flush=True)


def record(entry, number):
    return entry[:60].ljust(60, b" ") + (number & 0xFFFF).to_bytes(2, "little")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(binary, root, scenario, label, args):
    cmd = ["/usr/bin/time", "-v", binary] + args
    t0 = time.time()
    proc = subprocess.run(cmd, cwd=root, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.time() - t0
    rss = re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                    proc.stderr)
    rss = int(rss.group(1)) if rss else -1
    RESULTS.append((scenario, label, proc.returncode, wall, rss))
    print("  %-12s %-28s exit %d  %7.2f s  max RSS %8d KiB" %
          (scenario, label, proc.returncode, wall, rss), flush=True)
    if proc.returncode != 0:
        fail(scenario, "%s: exit code %d; console tail %r" %
             (label, proc.returncode, proc.stdout[-200:]))
    return proc.stdout


def expect_files(scenario, directory, gone, kept):
    for name in gone:
        if os.path.lexists(os.path.join(directory, name)):
            fail(scenario, "%s should have been deleted" % name)
    for name in kept:
        if not os.path.lexists(os.path.join(directory, name)):
            fail(scenario, "%s should have been kept" % name)


def expect_in(scenario, text, piece):
    if piece not in text:
        fail(scenario, "console lacks %r" % piece[:120])


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------


def names_areas(binary, top, scale):
    sc = "names-areas"
    rng = random.Random(1)
    root = os.path.join(top, sc)
    os.makedirs(root)
    n_names = int(100000 * scale)
    n_areas = int(10000 * scale)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names = []
    for i in range(n_names):
        if i % 2:
            names.append(("Sysop %06d" % i).encode())
        else:
            names.append("".join(rng.choice(letters) for _ in
                                 range(rng.randint(6, 20))).encode())
    targets = [names[0], names[n_names // 2], names[-1], names[-2]]
    entries = [b"areas/a%05d\\" % i for i in range(n_areas)]
    ctl = (b"Gumbits\r\n" + b"\r\n".join(names) + b"\r\nAreas\r\n" +
           b"\r\n".join(e[:-1] for e in entries) + b"\r\n")
    write(os.path.join(root, "Gumbit.Ctl"), ctl)
    hits, dirs = {}, {}
    for i in range(0, n_areas, 100):
        d = os.path.join(root, "areas", "a%05d" % i)
        os.makedirs(d)
        dirs[i] = d
        hits[i] = set()
        for n in range(1, 21):
            body = b"Nothing here but SYSOP 1234567 and " + \
                targets[n % 4][:-1] + b" ."
            if rng.random() < 0.2:
                body += b" " + targets[rng.randrange(4)].lower()
                hits[i].add("%d.MSG" % n)
            write(os.path.join(d, "%d.MSG" % n), b"From\0".ljust(144, b"\0") +
                  body)
    print("  %d names, %d area lines, %d hits; control file %d KiB" %
          (n_names, n_areas, sum(len(h) for h in hits.values()),
           len(ctl) >> 10), flush=True)
    out = run(binary, root, sc, "first run", [])
    for i, d in dirs.items():
        expect_files(sc, d, hits[i], {"%d.MSG" % n for n in range(1, 21)} -
                     hits[i])
    want = b"".join(record(e, 20 - len(hits.get(i, ())) if i in dirs else 0)
                    for i, e in enumerate(entries)) + record(b"", 0)
    dat = read(os.path.join(root, "GumBit.Dat"))
    if dat != want:
        fail(sc, "state file differs (%d bytes, want %d)" % (len(dat),
                                                              len(want)))
    expect_in(sc, out, b"Searched %d Messages in %d Directories in" %
              (20 * len(dirs), n_areas))
    # second run: only the numbers above each record are new again
    again = sum(sum(1 for n in range(21 - len(hits[i]), 21)
                    if "%d.MSG" % n not in hits[i]) for i in dirs)
    out = run(binary, root, sc, "second run", [])
    expect_in(sc, out, b"Searched %d Messages in %d Directories in" %
              (again, n_areas))
    if b"Killed" in out:
        fail(sc, "the second run removed messages")
    shutil.rmtree(root)


def sparse(binary, top, scale):
    sc = "sparse"
    root = os.path.join(top, sc)
    area = os.path.join(root, "big")
    os.makedirs(area)
    write(os.path.join(root, "Gumbit.Ctl"),
          b"Gumbits\r\nBob Dunce\r\nAreas\r\nbig\r\n")
    name = b"bob dunce"

    def sparse_file(file_name, size, pieces):
        path = os.path.join(area, file_name)
        with open(path, "wb") as f:
            f.truncate(size)
            for at, data in pieces:
                f.seek(at)
                f.write(data)

    head = b"Sysop".ljust(36, b"\0") + b"All".ljust(36, b"\0")
    sparse_file("1.MSG", 2 * GIB, [(0, head), (2 * GIB - len(name), name)])
    sparse_file("2.MSG", 2 * GIB, [(0, head), (80, name)])
    sparse_file("3.MSG", 2 * GIB, [(0, head), (144 - 4, name)])
    sparse_file("4.MSG", 2 * GIB + 4096, [(0, head), (2 * GIB - 3, name[:5])])
    out = run(binary, root, sc, "HEADER", ["HEADER"])
    expect_files(sc, area, ["2.MSG"], ["1.MSG", "3.MSG", "4.MSG"])
    expect_in(sc, out, b"Searched 4 Messages in 1 Directories in")
    out = run(binary, root, sc, "whole files (3 x 2 GiB)", ["CLEAR"])
    expect_files(sc, area, ["1.MSG", "3.MSG"], ["4.MSG"])
    expect_in(sc, out, b"Killed 2 Messages from GumBits")
    dat = read(os.path.join(root, "GumBit.Dat"))
    if dat != record(b"big\\", 4 - 2) + record(b"", 0):
        fail(sc, "state file %r" % dat)
    shutil.rmtree(root)


def big_state(binary, top, scale):
    """A stray 2 GiB "GumBit.Dat" (sparse, so nearly all of it zero bytes):
    loaded in bounded memory, its lookups still exact."""
    sc = "big-state"
    root = os.path.join(top, sc)
    for area in ("a", "b", "c"):
        os.makedirs(os.path.join(root, area))
    write(os.path.join(root, "Gumbit.Ctl"),
          b"Gumbits\r\nBob Dunce\r\nAreas\r\na/\r\nb/\r\nc/\r\n")
    for area, number in (("a", 6), ("a", 8), ("b", 9), ("b", 10), ("c", 1)):
        write(os.path.join(root, area, "%d.MSG" % number), b"from bob dunce")
    size = 2 * GIB  # not a multiple of 62: a cut last record
    last = size // RECORD - 1
    pieces = [(0, record(b"A/", 5)),             # case-blind, overwritten
              (17000000, record(b"a/", 7)),      # the first exact match
              (17000001, record(b"a/", 1)),      # after it: not used
              (last, record(b"b/", 9))]          # the last whole record
    dat = os.path.join(root, "GumBit.Dat")
    with open(dat, "wb") as f:
        f.truncate(size)
        for index, data in pieces:
            f.seek(index * RECORD)
            f.write(data)
    out = run(binary, root, sc, "2 GiB sparse GumBit.Dat", [])
    expect_in(sc, out, b"Searched 3 Messages in 3 Directories in")
    expect_files(sc, os.path.join(root, "a"), ["8.MSG"], ["6.MSG"])
    expect_files(sc, os.path.join(root, "b"), ["10.MSG"], ["9.MSG"])
    expect_files(sc, os.path.join(root, "c"), ["1.MSG"], [])
    with open(dat, "rb") as f:
        head = f.read(4 * RECORD)
        f.seek(last * RECORD)
        tail = f.read(RECORD)
    # each area's highest number less its own reports
    if head != (record(b"a/", 8 - 1) + record(b"b/", 10 - 1) +
                record(b"c/", 1 - 1) + record(b"", 0)):
        fail(sc, "state file begins %r" % head)
    if tail != record(b"b/", 9) or os.path.getsize(dat) != size:
        fail(sc, "the older records beyond the run's were changed")
    shutil.rmtree(root)


def many_files(binary, top, scale):
    sc = "many-files"
    rng = random.Random(3)
    root = os.path.join(top, sc)
    area = os.path.join(root, "big")
    os.makedirs(area)
    write(os.path.join(root, "Gumbit.Ctl"),
          b"Gumbits\r\nBob Dunce\r\nAreas\r\nbig\r\n")
    count = int(100000 * scale)
    top_number = min(30000, count)
    files, hits = [], set()
    zeros = 0
    while len(files) < count:
        for n in range(1, top_number + 1):
            if len(files) == count:
                break
            files.append(("0" * zeros + "%d.MSG") % n)
        zeros += 1
    body = b"Sysop".ljust(36, b"\0") + b"All".ljust(108, b"\0") + \
        b"Just a message about modems.\r\n" * 3
    for f in files:
        data = body
        if rng.random() < 0.01:
            data = body + b"bob dunce was here\r\n"
            hits.add(f)
        write(os.path.join(area, f), data)
    print("  %d files, %d hits" % (len(files), len(hits)), flush=True)
    out = run(binary, root, sc, "CLEAR LOG", ["CLEAR", "LOG"])
    left = set(os.listdir(area))
    if left != set(files) - hits:
        fail(sc, "%d files wrongly deleted, %d hits left" %
             (len(set(files) - hits - left), len(left & hits)))
    expect_in(sc, out, b"Searched %d Messages in 1 Directories in" %
              len(files))
    expect_in(sc, out, b"Killed %d Messages from GumBits" % len(hits))
    log = read(os.path.join(root, "GumBit.Log"))
    logged = set(re.findall(rb"    Deleted big\\([^\r\n]*)\r\n", log))
    if logged != {f.encode() for f in hits}:
        fail(sc, "log names %d messages, want %d" % (len(logged), len(hits)))
    highest = top_number
    want = record(b"big\\", highest - len(hits)) + record(b"", 0)
    if read(os.path.join(root, "GumBit.Dat")) != want:
        fail(sc, "state file differs")
    again = sum(1 for f in left if int(f[:-4]) > highest - len(hits))
    out = run(binary, root, sc, "second run", [])
    expect_in(sc, out, b"Searched %d Messages in 1 Directories in" % again)
    shutil.rmtree(root)


def long_names(binary, top, scale):
    sc = "long-names"
    rng = random.Random(4)
    root = os.path.join(top, sc)
    area = os.path.join(root, "mail")
    os.makedirs(area)
    size = 64 * 1024
    absent = bytes(rng.choice(b"ABCDEFGH ") for _ in range(size))
    present = bytes(rng.choice(b"ABCDEFGH ") for _ in range(size))
    write(os.path.join(root, "Gumbit.Ctl"), b"Gumbits\r\n" + absent +
          b"\r\n" + present + b"\r\nBob Dunce\r\nAreas\r\nmail\r\n")
    head = b"Sysop".ljust(36, b"\0") + b"All".ljust(108, b"\0")
    write(os.path.join(area, "1.MSG"), head + present.lower() + b"\r\n")
    write(os.path.join(area, "2.MSG"), head + absent[:-1] + b"\r\n")
    write(os.path.join(area, "3.MSG"),
          b"Bob Dunce".ljust(36, b"\0") + b"All".ljust(108, b"\0") + b"Hi\r\n")
    # the long names are listed but occur in no header: only 3.MSG goes
    out = run(binary, root, sc, "64 KiB names, HEADER", ["HEADER", "LOG"])
    expect_files(sc, area, ["3.MSG"], ["1.MSG", "2.MSG"])
    expect_in(sc, out, b"Killed 1 Messages from GumBits")
    # a long name found: its report is 64 KiB long and held whole
    out = run(binary, root, sc, "a 64 KiB name found", ["LOG", "CLEAR"])
    expect_files(sc, area, ["1.MSG"], ["2.MSG"])
    report = b" Containing " + present + b"\n\r    Deleted mail\\1.MSG"
    expect_in(sc, out, report)
    log = os.path.join(root, "GumBit.Log")
    if not os.path.exists(log) or report + b"\r\n" not in read(log):
        fail(sc, "the log lacks the report of 1.MSG")
    shutil.rmtree(root)


def long_area(binary, top, scale):
    sc = "long-area"
    root = os.path.join(top, sc)
    os.makedirs(os.path.join(root, "mail"))
    line = b"x/" * 20000
    write(os.path.join(root, "Gumbit.Ctl"),
          b"Gumbits\r\nBob Dunce\r\nAreas\r\n" + line + b"\r\nmail\r\n")
    write(os.path.join(root, "mail", "1.MSG"), b"from bob dunce")
    out = run(binary, root, sc, "area line of 40,000 bytes", [])
    expect_files(sc, os.path.join(root, "mail"), ["1.MSG"], [])
    expect_in(sc, out, b"Searched 1 Messages in 2 Directories in")
    want = record(line, 0) + record(b"mail\\", 0) + record(b"", 0)
    dat = os.path.join(root, "GumBit.Dat")
    if not os.path.exists(dat) or read(dat) != want:
        fail(sc, "state file differs")
    shutil.rmtree(root)


SCENARIOS = [("names-areas", names_areas), ("sparse", sparse),
             ("big-state", big_state),
             ("many-files", many_files), ("long-names", long_names),
             ("long-area", long_area)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--max-rss", type=int, default=64,
                        help="MiB allowed for any one run (default 64)")
    parser.add_argument("--only", nargs="*")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.binary)
    if not os.path.exists("/usr/bin/time"):
        print("SKIPPED: huge_test (no /usr/bin/time; Debian package time)")
        return 77
    top = tempfile.mkdtemp(prefix="gumbit-huge-")
    started = time.time()
    for name, scenario in SCENARIOS:
        if opts.only and name not in opts.only:
            continue
        print("%s:" % name, flush=True)
        scenario(binary, top, opts.scale)
    print("\n%-12s %-28s %5s %9s %14s" % ("scenario", "run", "exit", "wall s",
                                         "max RSS KiB"))
    for sc, label, code, wall, rss in RESULTS:
        print("%-12s %-28s %5d %9.2f %14d" % (sc, label, code, wall, rss))
        if rss > opts.max_rss * 1024:
            FAILURES.append("%s %s: peak RSS %d KiB above %d MiB" %
                            (sc, label, rss, opts.max_rss))
    if not FAILURES:
        shutil.rmtree(top)
    else:
        print("kept %s" % top)
    print("huge test: %s (%.1f s)" % ("%d failure(s)" % len(FAILURES)
                                      if FAILURES else "passed",
                                      time.time() - started))
    for f in FAILURES:
        print("  " + f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
