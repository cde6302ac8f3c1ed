#!/usr/bin/env python3
"""Cuts the power under gumbit at many moments and checks what the disk held.

The board lives on a fresh ext4 image (mkfs.ext4 and mount defaults:
data=ordered, delayed allocation, a journal commit every 5 s) whose image
file sits on an XFS file system that can clone files (reflink), itself made
on a loop device from a file.  A cut is an instant clone of the ext4 image
(FICLONE, what `cp --reflink=always` does): what the disk holds at that
moment, without the page cache.  Each clone is then repaired with
`e2fsck -fy` (what it said is noted) and mounted read-only from a loop
device.

Every trial is one `CLEAR LOG` run on a board of 3 areas of 200 messages (60
hits), cut at --cuts moments from 2 ms to --last seconds after its start
(spread on a log scale, shifted a little per trial).  The ext4 stays mounted
after the run ends and the run's process is gone while the late cuts are
taken: the journal commits only every 5 s and dirty pages wait for the
flusher, so what is on disk keeps changing long after the run.  Trials run
in parallel, three settings, each with a fresh board, a board with an older
"GumBit.Log" and one with an older log and an older "GumBit.Dat", each of
these run as the program batches its deletions (all 60 in one batch) and
under a limit of 64 open files (batches of 8 hits: the log of each batch is
forced with the directories of the batch before):

  plain          nothing else happens on the file system;
  fsync-neighbour another process appends to a file of its own on the same
                 ext4 and calls fsync every millisecond (each call commits
                 the journal);
  dat-writeback  another process calls sync_file_range(SYNC_FILE_RANGE_WRITE)
                 on "GumBit.Dat" every millisecond, so its page is written
                 back early.

Each clone is checked against four promises:

  1. every message that is missing has its log entry ("  Message From:
     SENDER Containing NAME" then "    Deleted AREA\\NNN.MSG");
  2. no "GumBit.Dat" record ahead of a deletion that is not on disk: for
     each area whose record this run wrote (present in the clone), every
     hit of that area is gone;
  3. the log and "GumBit.Dat" hold whole entries and records: the log is
     the older log's bytes, then whole CR LF-ended report lines, then maybe
     a run of zero bytes (counted apart as a "zero tail", not a fault: a
     size on disk ahead of its data); "GumBit.Dat" is whole 62-byte
     records, each this run's or the older file's (a record of zeros,
     a size ahead of its data again, is counted apart);
  4. no message changed: every message present is byte for byte the
     original (one left aside under the run's own name is one of its
     area's hits).

A clone whose log has a zero tail is copied once more, mounted writable,
given one more hit and run on again (`CLEAR LOG`): the log must then hold
no zero byte inside its text (5, the heal: new entries written where the
text ends).  The same is checked once on a board whose log ends in 1,500
zero bytes, since a program that keeps its promises may leave no zero tail
at any cut.  After the last cut the live board is checked the same way
once all is on disk: every hit gone, every other message there.

Prints a table of, per setting, how many cuts broke each promise, and the
cut moments that broke them; exits with 1 when any promise broke, with 77
(skipped) where it cannot run: not root, no loop devices, no mkfs.xfs,
mkfs.ext4 or e2fsck, or an XFS without reflink.

Usage: power_cut_test.py BINARY [--cuts N] [--last SECONDS] [--seed S]
                         [--jobs N] [--no-heal] [--keep]
(--binary PATH may stand for BINARY.)
"""

import argparse
import ctypes
import fcntl
import multiprocessing
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from stress_words import NAMES, WORDS

SKIP = 77
RECORD = 62
AREAS = 3
PER_AREA = 200
HITS_PER_AREA = 20
FICLONE = 0x40049409
SYNC_FILE_RANGE_WRITE = 2
SETTINGS = ["plain", "fsync-neighbour", "dat-writeback"]
# Each trial twice: as the run makes its batches (all 60 hits in one), and
# under a limit of open files that makes them 8 hits each, so that the log
# of each batch goes to the disk with the directories of the batch before.
BATCHES = [("one batch", None), ("batches of 8", 64)]
VARIANTS = [("fresh", False, False), ("old log", True, False),
            ("old log+dat", True, True)]
PROMISES = ["1 log", "2 dat", "3 whole", "4 same"]

STAMP = re.compile(rb"\d\d-\d\d-\d\d\d\d \d\d:\d\d:\d\d\n\r")
ENTRY = re.compile(rb"  Message From: ([^\r\n]*) Containing ([^\r\n]*)\n\r"
                   rb"    Deleted ([^\r\n]*)\r\n")
CLOSING = re.compile(rb"\n\rKilled \d+ Messages from GumBits\r\n")
# A deletion may first move the message to a name of the run's own.
ASIDE = re.compile(rb"\.gumbit-\d+-\d+\.del\Z")


# ---------------------------------------------------------------- the board

def field(text, size):
    return text[:size - 1].ljust(size, b"\0")


def make_message(rng, name):
    """A stored message (190-byte header, body); `name` is put in one of its
    fields or its body, in a random letter case, when given."""
    sender = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
    to, subject = b"All", b"Re: " + rng.choice(WORDS)
    body = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 300)))
    if name is not None:
        if rng.random() < 0.5:
            name = name.upper() if rng.random() < 0.5 else name.lower()
        where = rng.randrange(4)
        if where == 0:
            sender = name
        elif where == 1:
            to = name
        elif where == 2:
            subject = b"Re: " + name
        else:
            at = rng.randint(0, len(body))
            body = body[:at] + name + body[at:]
    fields = b"".join(rng.randrange(65536).to_bytes(2, "little")
                      for _ in range(13))
    return (field(sender, 36) + field(to, 36) + field(subject, 72) +
            field(b"26 Dec 26  01:%02d:%02d" % (rng.randrange(60),
                                                rng.randrange(60)), 20) +
            fields + body + b"\r\n\0")


def found_name(data):
    upper = data.upper()
    for n in NAMES:
        if n.upper() in upper:
            return n
    return None


def sender_of(data):
    head = data[:36].split(b"\0", 1)[0].upper()
    return bytes(b for b in head if b >= 32)


def entry_of(a):
    return b"areas\\area%d\\" % a


def record(entry, number):
    return entry[:60].ljust(60, b" ") + (number & 0xFFFF).to_bytes(2, "little")


def build_board(rng):
    """{(area, name): bytes}, {(area, name)} of hits."""
    messages, hits = {}, set()
    for a in range(AREAS):
        chosen = set(rng.sample(range(1, PER_AREA + 1), HITS_PER_AREA))
        for n in range(1, PER_AREA + 1):
            data = make_message(rng, rng.choice(NAMES) if n in chosen else None)
            key = (a, b"%d.MSG" % n)
            messages[key] = data
            if found_name(data):
                hits.add(key)
    return messages, hits


def control_file():
    return (b"Gumbits\r\n" + b"".join(n + b"\r\n" for n in NAMES) +
            b"Areas\r\n" + b"".join(entry_of(a)[:-1] + b"\r\n"
                                    for a in range(AREAS)))


def older_log():
    """A log an earlier run left: whole entries, not a whole number of
    blocks long, no end-of-file mark."""
    out = b""
    for run in range(12):
        out += b"12-%02d-2026 03:00:00\n\r" % (run + 1)
        for k in range(3):
            out += (b"  Message From: OLD SENDER %d Containing BOB DUNCE\n\r"
                    b"    Deleted areas\\old\\%d.MSG\r\n" % (k, run * 3 + k))
        out += b"\n\rKilled 3 Messages from GumBits\r\n"
    return out


def older_state():
    """A state file from an earlier, bigger run: every area at 0, more
    records behind, and a partial last record."""
    data = b"".join(record(entry_of(a), 0) for a in range(AREAS))
    data += b"".join(record(b"old\\area%d\\" % a, 7) for a in range(5))
    return data + b"partial"


def write_board(root, messages, old_log, old_dat):
    os.makedirs(root)
    for a in range(AREAS):
        os.makedirs(os.path.join(root, b"areas", b"area%d" % a))
    for (a, name), data in messages.items():
        with open(os.path.join(root, b"areas", b"area%d" % a, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, b"Gumbit.Ctl"), "wb") as f:
        f.write(control_file())
    if old_log is not None:
        with open(os.path.join(root, b"GumBit.Log"), "wb") as f:
            f.write(old_log)
    if old_dat is not None:
        with open(os.path.join(root, b"GumBit.Dat"), "wb") as f:
            f.write(old_dat)


def read_board(root):
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None
    files = {}
    for a in range(AREAS):
        d = os.path.join(root, b"areas", b"area%d" % a)
        for name in os.listdir(d):
            files[(a, name)] = read(os.path.join(d, name))
    return {"files": files, "log": read(os.path.join(root, b"GumBit.Log")),
            "dat": read(os.path.join(root, b"GumBit.Dat"))}


# ---------------------------------------------------------------- the checks

def parse_log(data, fragments=False):
    """Returns (entries [(sender, name, path)], problem or None, torn tail).
    A last entry the text ends inside (no line end after where it breaks
    off) is a torn tail, not a fault: the file system kept a page of an
    append not yet forced to the disk and not the next one (the size then
    ends at the page's end), and the message it names was not deleted.
    With `fragments`, such a torn entry may also stand before the stamp of
    a later run (the next run appends after it)."""
    pos, entries = 0, []
    while pos < len(data):
        for pattern in (STAMP, ENTRY, CLOSING):
            m = pattern.match(data, pos)
            if m:
                if pattern is ENTRY:
                    entries.append(m.groups())
                pos = m.end()
                break
        else:
            later = STAMP.search(data, pos) if fragments else None
            if later and b"\r\n" not in data[pos:later.start()]:
                pos = later.start()
                continue
            if b"\r\n" not in data[pos:]:
                return entries, None, len(data) - pos
            return entries, "log torn or garbled at offset %d: %r" % (
                pos, data[pos:pos + 60]), 0
    return entries, None, 0


def path_of(key):
    return entry_of(key[0]) + key[1]


def check_board(seen, messages, hits, old_log, old_dat):
    """Checks a board as read by read_board against the four promises.
    Returns {promise: [problems]}, zero tail length, zero records, areas
    whose record this run wrote."""
    broke = {p: [] for p in PROMISES}
    files = seen["files"]
    # 3: the log, whole entries after the older bytes, maybe a zero tail
    log = seen["log"] or b""
    text = log.rstrip(b"\0")
    zero_tail = len(log) - len(text)
    old = old_log or b""
    entries = []
    torn_tail = 0
    if text[:len(old)] != old:
        broke["3 whole"].append("older log bytes changed")
    else:
        entries, problem, torn_tail = parse_log(text[len(old):])
        if problem:
            broke["3 whole"].append(problem)
    if old_log is not None and seen["log"] is None:
        broke["3 whole"].append("older log gone")
    logged = {e[2]: e for e in entries}
    # 1 and 4: the messages
    aside = []
    for (a, name), data in files.items():
        if (a, name) in messages:
            if data != messages[(a, name)]:
                broke["4 same"].append("area %d %s changed (%d bytes, was %d)"
                                       % (a, name.decode(), len(data),
                                          len(messages[(a, name)])))
        elif ASIDE.match(name):
            aside.append((a, name, data))
        else:
            broke["4 same"].append("area %d: unknown file %r" % (a, name))
    missing = [k for k in messages if k not in files]
    for a, name, data in aside:
        if not any(messages[k] == data for k in missing if k[0] == a):
            broke["4 same"].append("area %d: %r left aside is no missing "
                                   "message" % (a, name))
    for key in sorted(missing):
        data = messages[key]
        e = logged.get(path_of(key))
        if e is None:
            broke["1 log"].append("%s missing without its log entry%s" % (
                path_of(key).decode(), "" if key in hits else
                " (and no listed name in it)"))
        elif (e[0], e[1].upper()) != (sender_of(data),
                                       found_name(data).upper()):
            broke["1 log"].append("%s: log entry %r, want sender %r, name %r"
                                  % (path_of(key).decode(), e[:2],
                                     sender_of(data), found_name(data)))
    # 3 and 2: the state file
    dat = seen["dat"] or b""
    base = old_dat or b""
    expected = [record(entry_of(a), PER_AREA - sum(1 for k in hits
                                                    if k[0] == a))
                for a in range(AREAS)]
    expected.append(record(b"", 0))  # the closing record, a blank entry
    written, zero_records = [], 0
    if old_dat is not None and seen["dat"] is None:
        broke["3 whole"].append("older state file gone")
    if old_dat is None and len(dat) % RECORD:
        broke["3 whole"].append("state file of %d bytes" % len(dat))
    if len(dat) > max(len(base), len(expected) * RECORD):
        broke["3 whole"].append("state file of %d bytes, longer than %d" % (
            len(dat), max(len(base), len(expected) * RECORD)))
    for i in range(0, len(dat), RECORD):
        rec, was = dat[i:i + RECORD], base[i:i + RECORD]
        k = i // RECORD
        if k < len(expected) and rec == expected[k]:
            if rec != was:
                written.append(k)
        elif rec == was:
            pass
        elif rec == b"\0" * len(rec) and len(rec) == RECORD:
            zero_records += 1
        else:
            broke["3 whole"].append("state record %d neither this run's nor "
                                    "the older one: %r" % (k + 1, rec))
    for a in written:
        if a == AREAS:
            continue
        left = sorted(k[1].decode() for k in hits if k[0] == a and
                      (k in files or any(x[0] == a and files[x] == messages[k]
                                         for x in files if ASIDE.match(x[1]))))
        if left:
            broke["2 dat"].append("record of area %d written, yet %d of its "
                                  "hits still there: %s" % (a, len(left),
                                                            " ".join(left[:5])))
    return broke, zero_tail, zero_records, written, torn_tail


# ------------------------------------------------------- system and helpers

def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          check=False, **kw)


def must(cmd, **kw):
    r = run(cmd, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(map(str, cmd)),
                                                r.returncode,
                                                r.stdout.decode(errors="replace")
                                                .strip()[-400:]))
    return r.stdout.decode(errors="replace")


def clone(src, dst):
    s = os.open(src, os.O_RDONLY)
    try:
        d = os.open(dst, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            fcntl.ioctl(d, FICLONE, s)
        finally:
            os.close(d)
    finally:
        os.close(s)


def syncfs(path):
    """Writes out the one file system that holds `path` (not all of them,
    as sync would)."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        if libc.syncfs(fd) != 0:
            raise OSError(ctypes.get_errno(), "syncfs %r" % path)
    finally:
        os.close(fd)


def fsync_neighbour(path, ready, parent):
    """Appends to a file of its own and calls fsync, every millisecond, as
    long as the trial that started it lives."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    ready.set()
    while os.getppid() == parent:
        os.write(fd, b"neighbour line\r\n")
        os.fsync(fd)
        time.sleep(0.001)


def dat_writeback(path, ready, parent):
    """Starts the write-back of "GumBit.Dat" every millisecond, as long as
    the trial that started it lives."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.sync_file_range.argtypes = [ctypes.c_int, ctypes.c_longlong,
                                     ctypes.c_longlong, ctypes.c_uint]
    ready.set()
    while os.getppid() == parent:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            fd = -1
        if fd >= 0:
            libc.sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE)
            os.close(fd)
        time.sleep(0.001)


def moments(rng, count, last):
    """`count` cut moments from 2 ms to `last` s, on a log scale, each moved
    by up to a third of a step (none past `last`, the first at 2 ms)."""
    if count == 1:
        return [last]
    lo, hi = 0.002, last
    ratio = (hi / lo) ** (1.0 / (count - 1))
    out = [lo]
    for i in range(1, count):
        t = lo * ratio ** (i + rng.uniform(-0.33, 0.33 if i < count - 1 else 0))
        out.append(min(t, hi))
    return sorted(out)


def trial(setup, binary, plan, out):
    """One run on the live board with its cuts; puts the outcome on `out`."""
    helper = None
    try:
        board = os.path.join(setup["mnt"], b"board")
        if setup["setting"] == "fsync-neighbour":
            target, path = fsync_neighbour, os.path.join(setup["mnt"],
                                                         b"neighbour.dat")
        elif setup["setting"] == "dat-writeback":
            target, path = dat_writeback, os.path.join(board, b"GumBit.Dat")
        else:
            target = None
        if target:
            ready = multiprocessing.Event()
            helper = multiprocessing.Process(
                target=target, args=(path, ready, os.getpid()), daemon=True)
            helper.start()
            ready.wait(10)
        console = open(os.path.join(setup["dir"], "console.out"), "wb")
        files = setup["files"]

        def limit_files():
            if files:
                hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
                resource.setrlimit(resource.RLIMIT_NOFILE, (files, hard))

        proc = subprocess.Popen([binary, "CLEAR", "LOG"], cwd=board,
                                stdin=subprocess.DEVNULL, stdout=console,
                                stderr=subprocess.STDOUT,
                                preexec_fn=limit_files)
        t0 = time.monotonic()
        console.close()
        cuts, ended, code = [], None, None
        for i, m in enumerate(plan):
            while True:
                now = time.monotonic() - t0
                if code is None:
                    code = proc.poll()
                    if code is not None:
                        ended = now
                if now >= m:
                    break
                time.sleep(min(m - now, 0.2 if code is not None else 0.001))
            dst = os.path.join(setup["dir"], "cut%02d.img" % i)
            at = time.monotonic() - t0
            clone(setup["image"], dst)
            cuts.append((m, at, time.monotonic() - t0 - at, dst,
                         code is None))
        if code is None:
            code = proc.wait()
            ended = time.monotonic() - t0
        out.put((setup["name"], {"cuts": cuts, "code": code, "ended": ended}))
    except Exception as e:  # reported by the parent
        out.put((setup["name"], {"error": repr(e)}))
    finally:
        if helper is not None:
            helper.terminate()
            helper.join()


USUAL_E2FSCK = re.compile(r"recovering journal|Free (blocks|inodes) count wrong|"
                          r"Fix\? yes|Padding at end of inode bitmap")


def e2fsck_notes(text, image):
    """What e2fsck said beyond its usual pass and summary lines."""
    notes = []
    for line in text.splitlines():
        line = line.replace(image, "CLONE").strip()
        if not line or line.startswith(("Pass ", "e2fsck ")) or \
                re.search(r"\d+/\d+ files .* \d+/\d+ blocks", line) or \
                "***** FILE SYSTEM WAS MODIFIED" in line:
            continue
        notes.append(re.sub(r"\d+", "N", line))
    return notes


def check_cut(job):
    """e2fsck, read-only mount and the checks of one clone; the heal run on
    a writable copy when the log has a zero tail."""
    image, info, keep = job["image"], job, job["keep"]
    result = {"name": job["name"], "moment": job["at"], "running": job["running"]}
    r = run(["e2fsck", "-fy", image])
    result["fsck"] = r.returncode
    result["notes"] = e2fsck_notes(r.stdout.decode(errors="replace"), image)
    mnt = image + ".mnt"
    os.makedirs(mnt)
    try:
        if r.returncode >= 4:
            raise RuntimeError("e2fsck could not repair it: exit %d" %
                               r.returncode)
        must(["mount", "-t", "ext4", "-o", "ro,noload,loop", image, mnt])
        try:
            seen = read_board(os.path.join(os.fsencode(mnt), b"board"))
            result["lost+found"] = len(os.listdir(os.path.join(mnt,
                                                               "lost+found")))
        finally:
            must(["umount", mnt])
        broke, zero_tail, zero_records, written, torn_tail = check_board(
            seen, info["messages"], info["hits"], info["old_log"],
            info["old_dat"])
        result.update(broke=broke, zero_tail=zero_tail, torn_tail=torn_tail,
                      zero_records=zero_records, written=written,
                      missing=sum(1 for k in info["messages"]
                                  if k not in seen["files"]))
        if zero_tail and job["heal"]:
            result["heal"] = heal(job, image, mnt)
    except Exception as e:
        result["error"] = repr(e)
    finally:
        os.rmdir(mnt)
        if not keep:
            os.unlink(image)
    return result


def heal(job, image, mnt):
    """Runs the binary once more on a writable copy of the repaired clone,
    with one more hit, and checks the log holds no zero bytes inside."""
    copy = image + ".heal.img"
    clone(image, copy)
    try:
        must(["mount", "-t", "ext4", "-o", "loop", copy, mnt])
        try:
            board = os.path.join(mnt, "board")
            extra = make_message(random.Random(1), NAMES[0])
            with open(os.path.join(board, "areas", "area0", "%d.MSG" %
                                   (PER_AREA + 1)), "wb") as f:
                f.write(extra)
            r = run([job["binary"], "CLEAR", "LOG"], cwd=board,
                    stdin=subprocess.DEVNULL)
            with open(os.path.join(board, "GumBit.Log"), "rb") as f:
                log = f.read()
        finally:
            must(["umount", mnt])
    finally:
        if not job["keep"]:
            os.unlink(copy)
    problems = []
    if r.returncode != 0:
        problems.append("the run after the cut ended with %d" % r.returncode)
    text = log.rstrip(b"\0")
    if b"\0" in text:
        at = text.index(b"\0")
        problems.append("zero bytes inside the log after the next run: "
                        "%d from offset %d" % (len(text[at:]) -
                                               len(text[at:].lstrip(b"\0")), at))
    else:
        old = job["old_log"] or b""
        entries, problem, _ = parse_log(text[len(old):], fragments=True)
        if text[:len(old)] != old or problem:
            problems.append(problem or "older log bytes changed")
        elif not any(e[2] == b"areas\\area0\\%d.MSG" % (PER_AREA + 1)
                     for e in entries):
            problems.append("the next run's entry is not in the log")
    return problems


def heal_zero_tail(binary, top, messages, hits, old_log):
    """The heal without waiting for a cut to leave a zero tail: a board whose
    log ends in 1,500 zero bytes (as a cut leaves it, the size on disk ahead
    of the data); the run must write its entries where the text ends."""
    root = os.path.join(top, b"heal")
    write_board(root, messages, old_log + b"\0" * 1500, None)
    r = run([binary, "CLEAR", "LOG"], cwd=root, stdin=subprocess.DEVNULL)
    with open(os.path.join(root, b"GumBit.Log"), "rb") as f:
        log = f.read()
    shutil.rmtree(root)
    problems = []
    if r.returncode != 0:
        problems.append("exit code %d" % r.returncode)
    text = log.rstrip(b"\0")
    entries, problem, _ = parse_log(text[len(old_log):])
    if b"\0" in text:
        at = text.index(b"\0")
        problems.append("%d zero bytes inside the log from offset %d (the "
                        "older text ends at %d)" % (
                            len(text[at:]) - len(text[at:].lstrip(b"\0")), at,
                            len(old_log)))
    elif text[:len(old_log)] != old_log or problem:
        problems.append(problem or "older log bytes changed")
    elif len(entries) != len(hits):
        problems.append("%d entries after the older text, want %d" % (
            len(entries), len(hits)))
    print("5 heal, a log ending in 1,500 zero bytes: %s" % (
        "; ".join(problems) if problems else "written where the text ends"))
    return bool(problems)


# ---------------------------------------------------------------- the frame

def skip_reason(binary):
    if not sys.platform.startswith("linux"):
        return "not Linux"
    if os.geteuid() != 0:
        return "not root (loop devices and mounts)"
    for tool in ("mkfs.xfs", "mkfs.ext4", "e2fsck", "losetup", "mount",
                 "umount"):
        if shutil.which(tool) is None:
            return "no %s (Debian packages xfsprogs, e2fsprogs, mount)" % tool
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices (/dev/loop-control)"
    if run(["losetup", "-f"]).returncode != 0:
        return "no free loop device"
    return None


class Cleanup:
    """Mounts and loop devices to undo, last first, whatever happens."""

    def __init__(self):
        self.steps = []

    def mount(self, source, target, options=None):
        cmd = ["mount"] + (["-o", options] if options else []) + [source, target]
        must(cmd)
        self.steps.append(["umount", target])

    def loop(self, image):
        dev = must(["losetup", "-f", "--show", image]).strip()
        self.steps.append(["losetup", "-d", dev])
        return dev

    def undo(self, top):
        # A clone a stopped check left mounted, under the XFS, goes first.
        with open("/proc/self/mounts") as f:
            points = [line.split()[1] for line in f]
        for point in sorted((p for p in points if p.startswith(top + "/") and
                             ["umount", p] not in self.steps), reverse=True):
            run(["umount", point])
        for step in reversed(self.steps):
            r = run(step)
            if r.returncode != 0 and step[0] == "umount":
                run(["umount", "-l", step[1]])
        self.steps = []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--binary", dest="binary_option")
    parser.add_argument("--cuts", type=int, default=32,
                        help="cut moments per trial (18 trials)")
    parser.add_argument("--last", type=float, default=45.0,
                        help="the latest cut, seconds after the start")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--jobs", type=int, default=6,
                        help="clones checked at once")
    parser.add_argument("--no-heal", action="store_true")
    parser.add_argument("--keep", action="store_true",
                        help="keep the clones (in the XFS image, left in "
                             "the work directory)")
    opts = parser.parse_args()
    binary = opts.binary_option or opts.binary
    if not binary:
        parser.error("the gumbit binary is needed")
    if opts.cuts < 1 or opts.last <= 0.002 or opts.jobs < 1:
        parser.error("--cuts and --jobs at least 1, --last above 0.002")
    binary = os.path.abspath(binary)
    if not os.access(binary, os.X_OK):
        print("FAIL: no program at %s" % binary)
        return 1
    reason = skip_reason(binary)
    if reason:
        print("SKIPPED: power_cut_test (%s)" % reason)
        return SKIP
    # A stop (a test timeout, say) still undoes the mounts and loop devices.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    started = time.monotonic()
    rng = random.Random(opts.seed)
    messages, hits = build_board(rng)
    old_log, old_dat = older_log(), older_state()
    top = tempfile.mkdtemp(prefix="gumbit-powercut-")
    cleanup = Cleanup()
    failed = False
    procs = []
    try:
        xfs_image = os.path.join(top, "xfs.img")
        with open(xfs_image, "wb") as f:
            f.truncate(16 << 30)
        xfs = os.path.join(top, "xfs")
        os.makedirs(xfs)
        try:
            dev = cleanup.loop(xfs_image)
            must(["mkfs.xfs", "-q", "-f", "-m", "reflink=1", dev])
            cleanup.mount(dev, xfs)
            probe = os.path.join(xfs, "probe")
            open(probe, "wb").close()
            clone(probe, probe + ".clone")
        except (OSError, RuntimeError) as e:
            print("SKIPPED: power_cut_test (no XFS that clones files on a "
                  "loop device here: %s)" % e)
            return SKIP
        print("vm.dirty_expire_centisecs %s, vm.dirty_writeback_centisecs %s"
              % (open("/proc/sys/vm/dirty_expire_centisecs").read().strip(),
                 open("/proc/sys/vm/dirty_writeback_centisecs").read().strip()))
        setups = []
        for s, setting in enumerate(SETTINGS):
          for b, (batches, files) in enumerate(BATCHES):
            for v, (variant, with_log, with_dat) in enumerate(VARIANTS):
                name = "%s/%s/%s" % (setting, variant, batches)
                d = os.path.join(xfs, "t%d%d%d" % (s, b, v))
                os.makedirs(d)
                image = os.path.join(d, "ext4.img")
                with open(image, "wb") as f:
                    f.truncate(1 << 30)
                edev = cleanup.loop(image)
                must(["mkfs.ext4", "-q", "-F", edev])
                mnt = os.path.join(top, "mnt%d%d%d" % (s, b, v))
                os.makedirs(mnt)
                cleanup.mount(edev, mnt)
                write_board(os.path.join(os.fsencode(mnt), b"board"), messages,
                            old_log if with_log else None,
                            old_dat if with_dat else None)
                setups.append({"name": name, "setting": setting,
                              "variant": variant, "files": files,
                              "dir": d, "image": image,
                              "mnt": os.fsencode(mnt),
                              "old_log": old_log if with_log else None,
                              "old_dat": old_dat if with_dat else None})
        for setup in setups:
            syncfs(setup["mnt"])
        # Let the journal commit and the flusher finish with the board, so
        # that the run starts on a quiet file system.
        time.sleep(1)
        print("board: %d messages in %d areas, %d hits; %d trials of %d cuts "
              "from 2 ms to %.0f s (set up in %.1f s)" % (
                  len(messages), AREAS, len(hits), len(setups), opts.cuts,
                  opts.last, time.monotonic() - started), flush=True)

        ctx = multiprocessing.get_context("fork")
        out = ctx.Queue()
        for i, setup in enumerate(setups):
            plan = moments(random.Random(opts.seed * 1000 + i), opts.cuts,
                           opts.last)
            p = ctx.Process(target=trial, args=(setup, binary, plan, out))
            p.start()
            procs.append(p)
        outcomes = dict(out.get(timeout=opts.last + 300) for _ in procs)
        for p in procs:
            p.join()
        print("cuts taken (%.1f s)" % (time.monotonic() - started), flush=True)

        # The live boards after the whole run: every hit gone, the rest
        # there, whole log and records.
        for setup in setups:
            o = outcomes[setup["name"]]
            if "error" in o:
                print("FAIL %s: %s" % (setup["name"], o["error"]))
                failed = True
                continue
            syncfs(setup["mnt"])
            seen = read_board(os.path.join(setup["mnt"], b"board"))
            broke, zero_tail, _, written, _ = check_board(
                seen, messages, hits, setup["old_log"], setup["old_dat"])
            problems = [p for ps in broke.values() for p in ps]
            left = sorted(k for k in hits if k in seen["files"])
            gone = sorted(k for k in messages if k not in hits and
                          k not in seen["files"])
            if o["code"] != 0:
                problems.append("the run ended with %d" % o["code"])
            if left or gone or zero_tail or written != list(range(AREAS + 1)):
                problems.append("after the run: %d hits left, %d other "
                                "messages gone, zero tail %d, records %r" % (
                                    len(left), len(gone), zero_tail, written))
            if problems:
                failed = True
                print("FAIL %s, the whole run (exit %s, %.3f s): %s" % (
                    setup["name"], o["code"], o["ended"] or -1,
                    "; ".join(problems[:5])))
        print("runs: %s s" % " ".join("%.3f" % (outcomes[s["name"]].get("ended")
                                                 or -1) for s in setups))
        cleanup_mounts = [s for s in cleanup.steps if s[0] == "umount" and
                          s[1] != xfs]
        for step in reversed(cleanup_mounts):
            must(step)
            cleanup.steps.remove(step)

        jobs = []
        for setup in setups:
            for m, at, took, path, running in outcomes[setup["name"]].get(
                    "cuts", []):
                jobs.append({"name": setup["name"], "at": at, "took": took,
                             "running": running, "image": path,
                             "messages": messages, "hits": hits,
                             "old_log": setup["old_log"],
                             "old_dat": setup["old_dat"], "binary": binary,
                             "heal": not opts.no_heal, "keep": opts.keep})
        slowest = max((j["took"] for j in jobs), default=0)
        with ctx.Pool(opts.jobs) as pool:
            results = pool.map(check_cut, jobs, chunksize=1)
        print("clones checked (%.1f s; the slowest clone took %.1f ms)" % (
            time.monotonic() - started, slowest * 1000), flush=True)
        failed |= report(results, setups)
        if not opts.no_heal:
            failed |= heal_zero_tail(binary, os.fsencode(xfs), messages, hits,
                                     old_log)
    finally:
        for p in procs:
            if p.is_alive():
                p.terminate()
                p.join()
        cleanup.undo(top)
        if opts.keep:
            print("kept: %s (the clones are in xfs.img: mount -o loop "
                  "%s/xfs.img DIR)" % (top, top))
        else:
            shutil.rmtree(top, ignore_errors=True)
    print("power cut test: %s (%.1f s)" % ("FAILED" if failed else "passed",
                                           time.monotonic() - started))
    return 1 if failed else 0


def report(results, setups):
    """Prints the table and the cut moments of each broken promise; returns
    whether any promise broke."""
    failed = False
    errors = [r for r in results if "error" in r]
    for r in errors:
        print("FAIL %s cut at %.3f s: %s" % (r["name"], r["moment"], r["error"]))
        failed = True
    results = [r for r in results if "error" not in r]
    header = ("%-16s %5s" % ("setting", "cuts") +
              "".join(" %8s" % p for p in PROMISES) +
              " %9s %9s %8s %7s %7s" % ("zero tail", "torn tail", "zero rec",
                                        "5 heal", "e2fsck"))
    print()
    print(header)
    print("-" * len(header))
    for setting in SETTINGS + ["all"]:
        rs = [r for r in results if setting == "all" or
              r["name"].startswith(setting + "/")]
        if setting == "all":
            print("-" * len(header))
        healed = [r for r in rs if "heal" in r]
        line = "%-16s %5d" % (setting, len(rs))
        line += "".join(" %8d" % sum(1 for r in rs if r["broke"][p])
                        for p in PROMISES)
        line += " %9d %9d %8d %7s %7d" % (
            sum(1 for r in rs if r["zero_tail"]),
            sum(1 for r in rs if r["torn_tail"]),
            sum(1 for r in rs if r["zero_records"]),
            "%d/%d" % (sum(1 for r in healed if r["heal"]), len(healed)),
            sum(1 for r in rs if any(not USUAL_E2FSCK.search(n)
                                     for n in r["notes"])))
        print(line)
    print("(a column counts the cuts that broke the promise; zero tail: the "
          "log ended in zero bytes; torn tail: its text ended inside its "
          "last entry, whose message was kept; zero rec: a state record of "
          "zeros; "
          "5 heal: the next run left zero bytes inside the log, of the cuts "
          "with a zero tail; e2fsck: the cuts where it did more than "
          "replay the journal and fix the free counts)")
    print()
    print("per trial, the cut moments (s) with what broke (1-4 promises, "
          "z zero tail, 5 heal; * while the run was still going):")
    for setup in setups:
        rs = sorted((r for r in results if r["name"] == setup["name"]),
                    key=lambda r: r["moment"])
        marks = []
        for r in rs:
            m = "".join(p[0] for p in PROMISES if r["broke"][p])
            if r["zero_tail"]:
                m += "z"
            if r.get("heal"):
                m += "5"
            marks.append("%s%s%s" % (
                ("%.3f" % r["moment"]) if r["moment"] < 1 else
                ("%.1f" % r["moment"]), "*" if r["running"] else "",
                ":" + m if m else ""))
        print("  %-28s %s" % (setup["name"], " ".join(marks)))
    examples = {}
    for r in results:
        for p in PROMISES:
            if r["broke"][p] and p not in examples:
                examples[p] = (r, r["broke"][p])
        if r.get("heal") and "5 heal" not in examples:
            examples["5 heal"] = (r, r["heal"])
    if examples:
        print()
        print("first of each kind:")
        for p in PROMISES + ["5 heal"]:
            if p in examples:
                r, problems = examples[p]
                print("  %s, %s cut at %.3f s: %s%s" % (
                    p, r["name"], r["moment"], problems[0],
                    " (and %d more)" % (len(problems) - 1)
                    if len(problems) > 1 else ""))
    notes = {}
    for r in results:
        for n in r["notes"]:
            notes[n] = notes.get(n, 0) + 1
    if notes:
        print()
        print("e2fsck said (times, digits as N):")
        for n, c in sorted(notes.items(), key=lambda x: -x[1])[:12]:
            print("  %4d  %s" % (c, n))
    lost = sum(r.get("lost+found", 0) for r in results)
    if lost:
        print("files in lost+found after e2fsck: %d" % lost)
    failed |= any(r["broke"][p] for r in results for p in PROMISES)
    failed |= any(r.get("heal") for r in results)
    return failed


if __name__ == "__main__":
    sys.exit(main())
