#!/usr/bin/env python3
"""Kills gumbit with SIGKILL at random moments of a large scan and checks
that nothing it left behind lies.

A board of (by default) 20,000 messages in 10 areas is built once, about one
message in twenty mentioning a listed name.  Then:

  1. fresh copies: the binary runs with LOG on a fresh copy of the board
     (hard links, so copying is cheap; the program only reads and unlinks
     messages) and is killed after a random delay; repeated --kills times,
     half of the copies starting with an older, longer "GumBit.Dat";
  2. one board, again and again: the binary is killed and run again on the
     same copy --chain times, then runs to its end.

After every kill:
  * every deleted file held a listed name, and its "Deleted <area><name>"
    line is in the log; a logged message may still exist only among the
    last 512 entries of the log (the batch whose log lines were written and
    whose deletions had not all been done at the kill);
  * the log is whole: date and time lines, complete entries, closing lines,
    nothing torn;
  * "GumBit.Dat" is one well-formed record per area done, in area order, in
    front of the untouched older bytes (so a multiple of 62 bytes long when
    no older bytes were there), each record holding exactly the area's
    highest number less that area's removals, and written only after every
    hit of its area was deleted; the areas after the last record written
    (whose records wait for their deletions to reach the disk, which with
    LOG is forced at the next batch) hold at most two batches of deletions
    in all;
  * after the last, uninterrupted run of the chain every hit is gone, every
    other message is still there and exit code is 0.

Usage: kill_test.py BINARY [--messages N] [--areas N] [--kills N]
                           [--chain N] [--seed S] [--keep]
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from stress_words import NAMES, WORDS

RECORD = 62
# The most log entries written ahead of their deletions, and the most
# deletions made ahead of their areas' records: one batch (a quarter of
# what the limit of open files leaves, at most 512 files).
BATCH = 512


def build_master(rng, top, messages, areas):
    per_area = messages // areas
    hits = {}
    for a in range(areas):
        d = os.path.join(top, "areas", "area%d" % a)
        os.makedirs(d)
        for n in range(1, per_area + 1):
            body = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 200)))
            head = (rng.choice(WORDS).ljust(35, b" ")[:35] + b"\0" +
                    b"All".ljust(36, b"\0") +
                    b"Re: " + rng.choice(WORDS).ljust(67, b"\0") + b"\0" +
                    b"\0" * 46)
            data = head + body + b"\r\n"
            if rng.random() < 0.05:
                name = rng.choice(NAMES)
                if rng.random() < 0.5:
                    name = name.lower()
                at = rng.randint(0, len(data))
                data = data[:at] + name + data[at:]
            name = b"%d.MSG" % n
            with open(os.path.join(d, os.fsdecode(name)), "wb") as f:
                f.write(data)
            if any(x.upper() in data.upper() for x in NAMES):
                hits.setdefault(a, set()).add(name)
    return per_area, hits


def entry_of(a):
    return b"areas\\area%d\\" % a


def control_file(areas):
    return (b"Gumbits\r\n" + b"".join(n + b"\r\n" for n in NAMES) +
            b"Areas\r\n" + b"".join(entry_of(a)[:-1] + b"\r\n"
                                    for a in range(areas)))


def record(entry, number):
    return entry[:60].ljust(60, b" ") + (number & 0xFFFF).to_bytes(2, "little")


def older_state(areas):
    """A state file from an earlier, bigger run: every area at 0, more
    records behind, and a partial last record."""
    data = b"".join(record(entry_of(a), 0) for a in range(areas))
    data += b"".join(record(b"old\\area%d\\" % a, 7) for a in range(5))
    return data + b"partial"


def listing(root, areas):
    return {a: set(os.listdir(os.path.join(root, b"areas", b"area%d" % a)))
            for a in range(areas)}


STAMP = re.compile(rb"\d\d-\d\d-\d\d\d\d \d\d:\d\d:\d\d\n\r")
ENTRY = re.compile(rb"  Message From: [^\r\n]* Containing [^\r\n]*\n\r"
                   rb"    Deleted ([^\r\n]*)\r\n")
CLOSING = re.compile(rb"\n\rKilled \d+ Messages from GumBits\r\n")
# A deletion first moves the message to a name of the run's own, which the
# search passes over, and unlinks it there: a kill between the two leaves
# the message under that name.
ASIDE = re.compile(rb"\.gumbit-\d+-\d+\.del\Z")


def parse_log(data):
    """Returns (deleted paths, problem or None)."""
    pos, paths, problem = 0, [], None
    while pos < len(data):
        for pattern in (STAMP, ENTRY, CLOSING):
            m = pattern.match(data, pos)
            if m:
                if pattern is ENTRY:
                    paths.append(m.group(1))
                pos = m.end()
                break
        else:
            problem = "log torn or garbled at offset %d: %r" % (
                pos, data[pos:pos + 80])
            break
    return paths, problem


def check_state(state, old, expected, areas, done_areas_ok):
    """`expected[i]` is the record run i must write; returns (k, problems)
    with k the number of records the run wrote."""
    problems = []
    if not old and len(state) % RECORD:
        problems.append("state file of %d bytes: a torn record" % len(state))
    k = 0
    while k < len(expected) and state[k * RECORD:(k + 1) * RECORD] == expected[k]:
        k += 1
    # records not written by this run must be the older bytes, untouched
    rest = state[k * RECORD:]
    if rest != old[k * RECORD:] or len(state) != max(len(old), k * RECORD):
        at = k * RECORD
        problems.append("state record %d neither this run's nor the older "
                        "one: %r (want %r or %r)" % (
                            k + 1, state[at:at + RECORD],
                            expected[k] if k < len(expected) else b"",
                            old[at:at + RECORD]))
    problems += done_areas_ok(min(k, areas))
    return k, problems


def one_run(binary, root, delay):
    out = open(os.path.join(root, b"console.out"), "wb")
    proc = subprocess.Popen([binary, "LOG"], cwd=root, stdin=subprocess.DEVNULL,
                            stdout=out, stderr=subprocess.STDOUT)
    if delay is not None:
        time.sleep(delay)
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGKILL)
    code = proc.wait()
    out.close()
    return code


def check_after(root, master, areas, hits, before, old_state, old_log,
                lookup):
    """Checks one run (killed or not) against the listing before it."""
    problems = []
    after = listing(root, areas)
    # What earlier runs left aside stays as it is, apart from the messages.
    earlier = {a: {n for n in before[a] if ASIDE.match(n)}
               for a in range(areas)}
    for a in range(areas):
        if earlier[a] - after[a]:
            problems.append("area %d: files left aside by an earlier run gone"
                            % a)
    before = {a: before[a] - earlier[a] for a in range(areas)}
    after = {a: after[a] - earlier[a] for a in range(areas)}
    deleted = {a: before[a] - after[a] for a in range(areas)}
    # At most the one message being deleted at the kill is left aside, and
    # it is the very file of a message this run took away (the copies are
    # hard links of the master's files).
    aside = [(a, n) for a in range(areas) for n in after[a] - before[a]
             if ASIDE.match(n)]
    if len(aside) > 1:
        problems.append("%d files left aside: %r" % (len(aside), aside[:5]))
    for a, name in aside:
        area = b"areas/area%d/" % a
        inode = os.stat(os.path.join(root, area + name)).st_ino
        if not any(os.stat(os.path.join(master, area + n)).st_ino == inode
                   for n in deleted[a]):
            problems.append("area %d: %r is no message this run deleted" %
                            (a, name))
        after[a].discard(name)
    for a in range(areas):
        if after[a] - before[a]:
            problems.append("files appeared in area %d" % a)
        wrong = deleted[a] - hits.get(a, set())
        if wrong:
            problems.append("area %d: deleted without a listed name: %r" %
                            (a, sorted(wrong)[:5]))
    log = open(os.path.join(root, b"GumBit.Log"), "rb").read() \
        if os.path.exists(os.path.join(root, b"GumBit.Log")) else b""
    if log[:len(old_log)] != old_log:
        problems.append("older log bytes changed")
    logged, problem = parse_log(log)
    if problem:
        problems.append(problem)
    logged_now = set(parse_log(log[len(old_log):])[0]) if not problem else set()
    all_logged = set(logged)
    recent = set(logged[max(0, len(logged) - BATCH):])
    for a in range(areas):
        for name in deleted[a]:
            if entry_of(a) + name not in all_logged:
                problems.append("deleted without its log line: area %d %r" %
                                (a, name))
    pending = [p for p in logged_now - recent
               if os.path.exists(os.path.join(root, p.replace(b"\\", b"/")))]
    if pending:
        problems.append("%d logged messages still exist, not among the last "
                        "%d entries of the log: %r" % (len(pending), BATCH,
                                                       sorted(pending)[:5]))
    # what each area's record must hold when this run wrote it
    expected = []
    for a in range(areas):
        highest = max((int(n[:-4]) for n in before[a]), default=0)
        expected.append(record(entry_of(a), highest - len(deleted[a])))
    expected.append(record(b"", 0))

    def done_areas_ok(k):
        out = []
        for a in range(k):  # areas whose record was written: all done
            last = lookup.get(a, 0)
            left = {n for n in after[a] & hits.get(a, set())
                    if int(n[:-4]) > last}
            if left:
                out.append("record of area %d written, yet new hits remain: "
                           "%r" % (a, sorted(left)[:5]))
        # areas whose records wait: at most two batches deleted ahead of
        # them (the batch whose directories the next one forces, and that
        # next one)
        ahead = sum(len(deleted[a]) for a in range(k + 1, areas))
        if ahead > 2 * BATCH:
            out.append("%d files deleted in areas after record %d, more than "
                       "two batches of %d" % (ahead, k, BATCH))
        return out

    state = open(os.path.join(root, b"GumBit.Dat"), "rb").read() \
        if os.path.exists(os.path.join(root, b"GumBit.Dat")) else b""
    k, state_problems = check_state(state, old_state, expected, areas,
                                    done_areas_ok)
    return k, deleted, problems + state_problems


def lookups_of(state, areas):
    """The number each area finds in a state file: the last record named
    like it, up to and including the first one named exactly like it."""
    out = {}
    for a in range(areas):
        want = entry_of(a)
        for at in range(0, len(state), RECORD):
            rec = state[at:at + RECORD].ljust(RECORD, b"\0")
            name = bytes(b for b in rec[:60] if b > 32)
            if name.upper() == want.upper():
                out[a] = int.from_bytes(rec[60:], "little", signed=True)
            if name == want:
                break
    return out


def fresh_copy(master, root, areas, with_old_state):
    os.makedirs(root)
    subprocess.run(["cp", "-al", os.path.join(master, "areas"),
                    os.fsdecode(os.path.join(root, b"areas"))], check=True)
    with open(os.path.join(root, b"Gumbit.Ctl"), "wb") as f:
        f.write(control_file(areas))
    old = older_state(areas) if with_old_state else b""
    if with_old_state:
        with open(os.path.join(root, b"GumBit.Dat"), "wb") as f:
            f.write(old)
    return old


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--messages", type=int, default=20000)
    parser.add_argument("--areas", type=int, default=10)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--chain", type=int, default=10)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--keep", action="store_true")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.binary)
    rng = random.Random(opts.seed)
    top = tempfile.mkdtemp(prefix="gumbit-kill-")
    started = time.time()
    master = os.path.join(top, "master")
    per_area, hits = build_master(rng, master, opts.messages, opts.areas)
    total_hits = sum(len(h) for h in hits.values())
    print("board: %d messages in %d areas, %d hits (built in %.1f s)" %
          (per_area * opts.areas, opts.areas, total_hits,
           time.time() - started))

    # how long a whole run takes, so that kills land all over it
    probe = os.fsencode(os.path.join(top, "probe"))
    fresh_copy(master, probe, opts.areas, False)
    t0 = time.time()
    code = one_run(binary, probe, None)
    full = time.time() - t0
    shutil.rmtree(probe)
    print("uninterrupted run: %.2f s, exit %d" % (full, code))
    failures = 0
    if code != 0:
        print("FAIL: the uninterrupted run ended with %d" % code)
        failures += 1

    def report(label, problems, root):
        nonlocal failures
        if problems:
            failures += 1
            print("FAIL %s (seed %d): kept %s" % (label, opts.seed,
                                                  os.fsdecode(root)))
            for p in problems[:10]:
                print("    " + p)
        return not problems

    records_seen = []
    for i in range(opts.kills):
        root = os.fsencode(os.path.join(top, "copy%d" % i))
        old = fresh_copy(master, root, opts.areas, i % 2 == 1)
        before = listing(root, opts.areas)
        delay = rng.uniform(0, full * 1.05)
        code = one_run(binary, root, delay)
        k, _, problems = check_after(root, os.fsencode(master), opts.areas,
                                     hits, before, old, b"",
                                     lookups_of(old, opts.areas))
        if code not in (0, -signal.SIGKILL):
            problems.append("exit code %d" % code)
        records_seen.append(k)
        if report("kill %d at %.3f s" % (i + 1, delay), problems, root) and \
                not opts.keep:
            shutil.rmtree(root)
    print("fresh copies: %d kills, records written at the kill: %s" %
          (opts.kills, " ".join(map(str, records_seen))))

    root = os.fsencode(os.path.join(top, "chain"))
    fresh_copy(master, root, opts.areas, False)
    chain_ok = True
    for i in range(opts.chain + 1):
        last = i == opts.chain
        before = listing(root, opts.areas)
        dat = os.path.join(root, b"GumBit.Dat")
        old = open(dat, "rb").read() if os.path.exists(dat) else b""
        log = os.path.join(root, b"GumBit.Log")
        old_log = open(log, "rb").read() if os.path.exists(log) else b""
        code = one_run(binary, root, None if last else
                       rng.uniform(0, full * 0.9))
        _, _, problems = check_after(root, os.fsencode(master), opts.areas,
                                     hits, before, old, old_log,
                                     lookups_of(old, opts.areas))
        if last:
            if code != 0:
                problems.append("the last run ended with %d" % code)
            after = listing(root, opts.areas)
            for a in range(opts.areas):
                left = after[a] & hits.get(a, set())
                if left:
                    problems.append("area %d: hits left after the last run: "
                                    "%r" % (a, sorted(left)[:5]))
                lost = {b"%d.MSG" % n for n in range(1, per_area + 1)} - \
                    hits.get(a, set()) - after[a]
                if lost:
                    problems.append("area %d: messages without a name lost: "
                                    "%r" % (a, sorted(lost)[:5]))
        chain_ok &= report("chain run %d" % (i + 1), problems, root)
        if problems:
            break
    print("one board: %d kills, then a whole run: %s" %
          (opts.chain, "ok" if chain_ok else "FAILED"))
    if failures == 0 and not opts.keep:
        shutil.rmtree(top)
    print("kill test: %s (%.1f s)" % ("%d failure(s)" % failures if failures
                                      else "passed", time.time() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
