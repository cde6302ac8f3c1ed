#!/usr/bin/env python3
"""Seeded property test of gumbit over many random message bases.

Every case builds a small board in a fresh directory: a control file with odd
lines, area directories (some missing, empty, twins differing in case, linked,
reached by relative, absolute, "\\" or "/" paths), message files with odd names
and contents, decoys that only look like messages (hidden files, directories,
symbolic links, FIFOs, sockets, other extensions, files outside the areas), an
existing area state file and log or none.  The binary then runs twice in a row
with random option words, and after each run a small model written here from
the documented behaviour (it shares no code with the program) says exactly
what must have happened:

  * the deleted files are exactly the new "*.MSG" regular files of the listed
    areas that hold a listed name (in the first 144 bytes with HEADER), and
    none at all with NOKILL or RESET;
  * no other file anywhere in the case's tree changed (every entry is hashed
    before and after the run);
  * "GumBit.Dat" holds one well-formed 62-byte record per visited area entry,
    exactly as computed, in front of the older bytes, which stay;
  * "GumBit.Log" kept every byte in front of its writing position (the first
    Ctrl-Z among its last 128 bytes, else its end), holds there exactly this
    run's entries (only the date and time stamp is masked), and kept any
    older bytes beyond them;
  * the console shows every report and the right counts, and the exit code
    is 0 (2 when the control file is missing, which leaves every file as it
    was);
  * standard error holds exactly the expected "gumbit: PATH: REASON" lines:
    a refused command line (an argument, other than one of blanks and
    control bytes only, that holds none of the five words, or a letter,
    digit or byte of 128 and above outside them: exit code 2, no output, no
    file touched), the
    directory without a control file, a control file that leads to no
    area (no marker line, or no area line after it), and each area directory
    that is missing or no directory, in the order the walk reaches them;
    nothing at all otherwise.

With --windows the binary is a Windows program (run through wine, say, by a
small wrapper script) and the boards hold only what a Windows file system
can: no symbolic links, FIFOs or sockets, no names that differ only in
letter case, no backslashes, control characters or trailing blanks in
names; and the model finds the area directories in any letter case, as
that system does.

Usage: property_test.py BINARY [--cases N] [--seed S] [--case K] [--keep DIR]
                        [--windows]
On a failure the seed, the case and the reason are printed, and the failing
tree is kept (with a fresh copy of the tree as it was before the run).
"""

import argparse
import errno
import hashlib
import os
import random
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

RECORD = 62
NAME_FIELD = 60
HEADER_BYTES = 144
SENDER_BYTES = 36
CHUNK = 256 * 1024  # a size worth straddling: big reads tend to use it
WINDOWS = False  # --windows: boards a Windows file system can hold

# ---------------------------------------------------------------------------
# The model: what a run must do, worked out from the documented rules alone.
# ---------------------------------------------------------------------------


def parse_control(data, with_marker=False):
    """Returns (names, areas) as the control file reader must see them, and
    the marker line (None without one) as well when `with_marker` is set.

    Before each line the file has ended when nothing but NULs is left before
    its end or a Ctrl-Z: NULs are dropped wherever they stand, so they start
    no line of their own.  Within a line NULs are dropped too, so a CR NUL LF
    is one line end; a Ctrl-Z ends the file also in the middle of a line."""
    lines = []
    pos, n = 0, len(data)
    while True:
        while pos < n and data[pos] == 0:
            pos += 1
        if pos >= n or data[pos] == 26:
            break
        line = bytearray()
        while pos < n:
            c = data[pos]
            pos += 1
            if c == 26:
                pos = n
            elif c == 0:
                continue
            elif c == 13:
                j = pos
                while j < n and data[j] == 0:
                    j += 1
                if j < n and data[j] == 10:
                    pos = j + 1
            elif c != 10:
                line.append(c)
                continue
            break
        lines.append(bytes(line))
    names, areas, area_count, marker_line = [], [], 0, None
    for index, line in enumerate(lines):
        marker = line[:4].upper() == b"AREA"
        if marker and area_count == 0:
            marker_line = line
        if marker or area_count > 0:
            if area_count >= 1:
                rest = line.lstrip(b" ")
                if rest and rest[0] > 32:
                    areas.append(line if line.endswith((b"\\", b"/"))
                                 else line + b"\\")
                else:
                    areas.append(b"")
            area_count += 1
        elif index > 0:
            names.append(line.upper())
    if area_count:
        areas.append(b"")  # the entry after the last line, always empty
    if with_marker:
        return names, areas, marker_line
    return names, areas


def holds_messages(directory):
    """Whether a directory holds a regular file named like a message."""
    try:
        return any(
            not e.startswith(b".") and e.lower().endswith(b".msg") and
            stat.S_ISREG(os.lstat(os.path.join(directory, e)).st_mode)
            for e in os.listdir(directory))
    except OSError:
        return False


def blank_or_control_only(arg):
    return all(b <= 32 or b == 127 for b in arg)


def made_of_words(arg):
    """Whether an argument holds one of the five words and every letter,
    digit and byte of 128 and above of it lies inside an occurrence of
    one (occurrences may overlap or abut)."""
    upper = arg.upper()
    covered = [False] * len(upper)
    for w in (b"CLEAR", b"NOKILL", b"HEADER", b"LOG", b"RESET"):
        at = upper.find(w)
        while at >= 0:
            covered[at:at + len(w)] = [True] * len(w)
            at = upper.find(w, at + 1)
    if not any(covered):
        return False
    return all(covered[i] or not (chr(b).isascii() and chr(b).isalnum()
                                  or b >= 128)
               for i, b in enumerate(upper))


def option_flags(args):
    tail = b" ".join(a.replace(b"\r", b" ").replace(b"\n", b" ")
                     for a in args if not blank_or_control_only(a))
    tail = tail.lstrip(b" ")
    for end in (b"\r", b"\0"):
        cut = tail.find(end)
        if cut >= 0:
            tail = tail[:cut]
    tail = tail.upper()
    return {w: w.encode() in tail
            for w in ("CLEAR", "NOKILL", "HEADER", "LOG", "RESET")}


def basic_val(s):
    """Numeric value of a text the way BASIC's VAL reads it."""
    i, n = 0, len(s)
    while i < n and s[i] in b" \t\n":
        i += 1
    if i < n and s[i] == ord("&"):
        i += 1
        if i < n and s[i] == ord("H"):
            i += 1
            base, digits = 16, b"0123456789ABCDEFabcdef"
        else:
            if i < n and s[i] == ord("O"):
                i += 1
            base, digits = 8, b"01234567"
        v = 0
        while i < n and s[i] in digits:
            v = v * base + int(chr(s[i]), 16)
            i += 1
        return float(v)
    blanks = b" \t\r\n"
    text = ""
    if i < n and s[i] in b"+-":
        text += chr(s[i])
        i += 1
    seen_digit = seen_point = False
    while i < n:
        c = s[i]
        if c in blanks:
            i += 1
        elif 48 <= c <= 57:
            text += chr(c)
            seen_digit = True
            i += 1
        elif c == ord(".") and not seen_point:
            text += "."
            seen_point = True
            i += 1
        else:
            break
    if not seen_digit:
        return 0.0
    if i < n and s[i] in b"EeDd":
        j = i + 1
        exp = ""
        if j < n and s[j] in b"+-":
            exp += chr(s[j])
            j += 1
        while j < n and 48 <= s[j] <= 57:
            exp += chr(s[j])
            j += 1
        if exp.lstrip("+-"):
            text += "e" + exp
    return float(text)


def message_number(file_name):
    value = round(basic_val(file_name[:-4] if len(file_name) >= 4 else b""))
    if not -32768 <= value <= 32767:
        raise ValueError("message number out of range: %r" % file_name)
    return value


def walk_order(file_name):
    """Areas are walked by ascending message number, ties by the name's
    bytes; a number out of range sorts by its value like any other."""
    value = basic_val(file_name[:-4] if len(file_name) >= 4 else b"")
    try:
        value = round(value)
    except OverflowError:
        pass
    return (value, file_name)


def is_message_entry(directory, name):
    if name.startswith(b".") or not name.lower().endswith(b".msg"):
        return False
    if any(b < 32 for b in name):
        return False  # no DOS name; see control_named
    return stat.S_ISREG(os.lstat(os.path.join(directory, name)).st_mode)


def control_named(directory, name):
    """A regular "*.MSG" file whose name holds a control byte: no message,
    named on standard error."""
    return (not name.startswith(b".") and name.lower().endswith(b".msg")
            and any(b < 32 for b in name)
            and stat.S_ISREG(os.lstat(os.path.join(directory, name)).st_mode))


def active(name):
    return any(b > 32 for b in name)


def first_listed_name(data, names, header):
    buf = data[:HEADER_BYTES].ljust(HEADER_BYTES, b"\0") if header else data
    text = buf.upper()
    for name in names:
        if active(name) and name in text:
            return name, text
    return None, text


def report_text(text, name, entry, file_name):
    # The sender's field ends at its first NUL.
    sender = bytes(b for b in text[:SENDER_BYTES].split(b"\0")[0] if b >= 32)
    return (b"  Message From: " + sender + b" Containing " + name + b"\n\r" +
            b"    Deleted " + entry + file_name)


def record_bytes(entry, number):
    return (entry[:NAME_FIELD].ljust(NAME_FIELD, b" ") +
            (number & 0xFFFF).to_bytes(2, "little"))


def load_slots(data):
    slots = []
    for at in range(0, len(data), RECORD):
        rec = data[at:at + RECORD].ljust(RECORD, b"\0")
        name = bytes(b for b in rec[:NAME_FIELD] if b > 32)
        slots.append((name, int.from_bytes(rec[NAME_FIELD:], "little",
                                           signed=True)))
    return slots


def lookup(slots, entry):
    key = entry.strip(b" ").upper()
    found = None
    for name, number in slots:
        if name.upper() == key:
            found = number
        if name == entry:
            break
    return found


def any_case(root, name, regular_only):
    """The entry of `root` named like `name` in any case that a run uses."""
    for cand in sorted(e for e in os.listdir(root)
                       if e.upper() == name.upper()):
        try:
            st = os.stat(os.path.join(root, cand))
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode) if regular_only else \
                not stat.S_ISDIR(st.st_mode):
            return cand
    return None


def area_directory(root, entry):
    """The directory an area entry names, or None.  On Windows every part of
    the path is found in any letter case."""
    path = entry.replace(b"\\", b"/")
    if not WINDOWS:
        return os.path.join(root, path)
    here = b"/" if path.startswith(b"/") else root
    for part in path.split(b"/"):
        if part in (b"", b"."):
            continue
        if part == b"..":
            here = os.path.dirname(here.rstrip(b"/")) or b"/"
            continue
        try:
            found = [e for e in os.listdir(here) if e.lower() == part.lower()
                     and os.path.isdir(os.path.join(here, e))]
        except OSError:
            return None
        if not found:
            return None
        here = os.path.join(here, found[0])
    return here


def read_or_empty(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class Expected:
    pass


# In an expected diagnostic: any text here (Windows words its reasons and
# shows the current directory its own way).
ANY = b"\x00any\x00"


def diagnostic_matches(actual, expected):
    """Whether standard error is the expected one, ANY standing for any text
    within a line."""
    pattern = b"[^\n]*".join(re.escape(part) for part in expected.split(ANY))
    return re.fullmatch(pattern, actual) is not None


def shown_path(path):
    """An area path as the program gives it to the system and names it on
    standard error: "\\" read as "/", on Windows as written."""
    return path if WINDOWS else path.replace(b"\\", b"/")


def diagnostic(path, reason):
    """The line the program writes to standard error."""
    shown = path if path == ANY else b"".join(
        b"^" + bytes([b ^ 0x40]) if b < 32 or b == 127 else bytes([b])
        for b in path)
    return b"gumbit: " + shown + b": " + reason + b"\n"


def directory_problem(path):
    """The system's words when `path` cannot be opened as a directory for
    one of the reasons that make an area count as missing; else None."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as e:
        if e.errno in (errno.ENOENT, errno.ENOTDIR, errno.ELOOP,
                       errno.ENAMETOOLONG):
            return os.strerror(e.errno).encode()
        raise
    os.close(fd)
    return None


def model_run(root, args):
    """Works out what one run in `root` with `args` must do."""
    exp = Expected()
    exp.help = False
    exp.refused = None
    exp.usage = (len(args) == 1 and args[0].upper() in (
        b"--HELP", b"-HELP", b"HELP", b"-H", b"-?", b"/?", b"/H"))
    if exp.usage:
        exp.stderr = b""
        return exp
    for arg in args:
        if not blank_or_control_only(arg) and not made_of_words(arg):
            exp.refused = arg
            exp.stderr = diagnostic(
                arg, b"not an option; the words are CLEAR, NOKILL, HEADER, "
                b"LOG and RESET (nothing was done; see gumbit --help)")
            return exp
    ctl = any_case(root, b"Gumbit.Ctl", True)
    if ctl is None:
        exp.help = True
        exp.stderr = diagnostic(
            ANY if WINDOWS else os.fsencode(os.path.realpath(root)),
            b"no control file Gumbit.Ctl here")
        return exp
    with open(os.path.join(root, ctl), "rb") as f:
        names, areas, marker = parse_control(f.read(), True)
    errors = []
    if marker is not None:
        as_area = marker if marker.endswith((b"\\", b"/")) else marker + b"\\"
        full = area_directory(root, as_area)
        if full is not None and os.path.isdir(full) and holds_messages(full):
            errors.append(diagnostic(
                shown_path(as_area), b"a directory of messages, but "
                b"this line of " + ctl + b" was taken as its marker line (it "
                b"begins with AREA), so this area is not searched"))
    if not areas:
        errors.append(diagnostic(ctl, b"no marker line (a line beginning "
                                 b"with AREA), so no area is searched"))
    elif not any(a.lstrip(b" ") for a in areas):
        errors.append(diagnostic(ctl, b"no area directory after the marker "
                                 b"line, so no area is searched"))
    opts = option_flags(args)
    clear, reset = opts["CLEAR"], opts["RESET"]
    slots = []
    if not (clear and reset):
        dat = any_case(root, b"GumBit.Dat", True)
        if dat is None:
            clear = True
        else:
            slots = load_slots(read_or_empty(os.path.join(root, dat)))
    exp.dat_name = any_case(root, b"GumBit.Dat", False) or b"GumBit.Dat"
    old_dat = read_or_empty(os.path.join(root, exp.dat_name))
    exp.deleted = []       # real paths
    exp.groups = []        # per visited area: the reports made there
    exp.why = {}           # real path -> why it goes
    records = b""
    exp.searched = exp.directories = exp.removed = exp.remembered = 0
    gone = set()
    unremembered = set()   # area lines named as never finding their record
    for entry in areas:
        if entry.lstrip(b" ") == b"":
            records += record_bytes(entry, 0)
            continue
        last = 0
        if not clear:
            remembered = lookup(slots, entry)
            if remembered is not None:
                last = remembered
                exp.remembered += 1
        exp.directories += 1
        system_path = shown_path(entry)
        # A line whose own record, written and loaded again, would not be
        # found is named the first time the walk comes to it.
        if (lookup(load_slots(record_bytes(entry, 0)), entry) is None and
                entry not in unremembered):
            unremembered.add(entry)
            inside = [b for b in entry.strip(b" ") if b <= 32]
            if inside:
                cause = (b"the path holds " +
                         (b"a blank" if inside[0] == 32
                          else b"a control character") +
                         b", but the names in GumBit.Dat are read back "
                         b"without blanks and control characters")
            else:
                cause = (b"the path is %d bytes long, but GumBit.Dat keeps "
                         b"only the first 60 bytes of a path" % len(entry))
            errors.append(diagnostic(system_path, cause + b", so this area "
                                     b"never finds its record and all of "
                                     b"its messages are searched on every "
                                     b"run"))
        full = area_directory(root, entry)
        problem = directory_problem(
            full if full is not None
            else os.path.join(root, entry.replace(b"\\", b"/")))
        if problem is not None:
            # Windows has words of its own for the reasons.
            errors.append(diagnostic(system_path, ANY if WINDOWS else problem))
        highest, hits, group, walked = 0, 0, [], False
        if full is not None and os.path.isdir(full):
            real = os.path.realpath(full)
            for file_name in os.listdir(real):
                if control_named(real, file_name):
                    errors.append(diagnostic(
                        system_path + file_name, b"the name holds a control "
                        b"character; not a message"))
            for file_name in sorted(os.listdir(real), key=walk_order):
                path = os.path.join(real, file_name)
                if path in gone or not is_message_entry(real, file_name):
                    continue
                number = message_number(file_name)
                walked = True
                highest = max(highest, number)
                if last < number:
                    exp.searched += 1
                    if reset:
                        continue
                    with open(path, "rb") as f:
                        name, text = first_listed_name(f.read(), names,
                                                       opts["HEADER"])
                    if name is None:
                        continue
                    hits += 1
                    exp.removed += 1
                    group.append(report_text(text, name, entry, file_name))
                    if not opts["NOKILL"]:
                        gone.add(path)
                        exp.deleted.append(path)
                        exp.why[path] = (entry, number, last, name)
        # Messages, all of them below the number remembered: renumbered.
        if walked and highest < last:
            errors.append(diagnostic(
                system_path, b"looks renumbered: its highest message is %d, "
                b"below the %d remembered in GumBit.Dat, so its messages up "
                b"to %d are not checked; a CLEAR run checks them"
                % (highest, last, last)))
        exp.groups.append(group)
        records += record_bytes(entry, highest - hits)
    exp.stderr = b"".join(errors)
    exp.dat = records + old_dat[len(records):]
    exp.records = len(records) // RECORD
    exp.log_name = None
    if opts["LOG"] and exp.removed:
        exp.log_name = any_case(root, b"GumBit.Log", False) or b"GumBit.Log"
        old = read_or_empty(os.path.join(root, exp.log_name))
        start = max(0, len(old) - 128)
        z = old.find(b"\x1a", start)
        exp.log_old = old
        exp.log_at = z if z >= 0 else len(old)
    return exp


# ---------------------------------------------------------------------------
# Checking a run against the model.
# ---------------------------------------------------------------------------


def snapshot(top):
    out = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, top)
            if stat.S_ISREG(st.st_mode):
                h = hashlib.sha256()
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        h.update(block)
                out[rel] = ("file", st.st_mode, st.st_nlink, h.hexdigest())
            elif stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", st.st_mode)
            else:
                out[rel] = ("other", stat.S_IFMT(st.st_mode), st.st_mode)
    return out


STAMP = re.compile(rb"\d\d-\d\d-\d\d\d\d \d\d:\d\d:\d\d\n\r")


def check_log(actual, exp):
    """Returns None when the log holds what it must, else the reason."""
    old, at = exp.log_old, exp.log_at
    if actual[:at] != old[:at]:
        return "log bytes in front of the writing position %d changed" % at
    m = STAMP.match(actual, at)
    if not m:
        return "no date and time stamp at log offset %d: %r" % (
            at, actual[at:at + 30])
    pos = m.end()
    for group in exp.groups:
        for rep in group:
            if not actual.startswith(rep + b"\r\n", pos):
                return "log entry at offset %d is not %r: %r" % (
                    pos, rep, actual[pos:pos + 200])
            pos += len(rep) + 2
    closing = b"\n\rKilled %d Messages from GumBits\r\n" % exp.removed
    if not actual.startswith(closing, pos):
        return "closing line missing at log offset %d: %r" % (
            pos, actual[pos:pos + 60])
    pos += len(closing)
    if actual[pos:] != old[pos:]:
        return "log bytes after the new text (offset %d) differ" % pos
    return None


def check_run(case_dir, root, args, exp, before, proc):
    problems = []
    if not diagnostic_matches(proc.stderr, exp.stderr):
        problems.append("standard error %r, expected %r" %
                        (proc.stderr[:400], exp.stderr[:400]))
    if exp.usage:
        if proc.returncode != 0 or not proc.stdout.startswith(b"usage: "):
            problems.append("usage: exit code %d, stdout %r" %
                            (proc.returncode, proc.stdout[:100]))
        if snapshot(case_dir) != before:
            problems.append("the usage text changed files")
        return problems
    if exp.refused is not None:
        if proc.returncode != 2 or proc.stdout:
            problems.append("refused %r: exit code %d, stdout %r" %
                            (exp.refused, proc.returncode, proc.stdout[:100]))
        after = snapshot(case_dir)
        if after != before:
            problems.append("a refused command line changed files: %s" %
                            describe_diff(before, after))
        return problems
    if exp.help:
        if proc.returncode != 2:
            problems.append("exit code %d on the help path" % proc.returncode)
        after = snapshot(case_dir)
        if after != before:
            problems.append("the help path changed files: %s" %
                            describe_diff(before, after))
        return problems
    if proc.returncode != 0:
        problems.append("exit code %d; stdout tail %r" %
                        (proc.returncode, proc.stdout[-300:]))
    after = snapshot(case_dir)
    real_case = os.path.realpath(case_dir)
    deleted = {os.path.relpath(p, real_case) for p in exp.deleted}
    own = {os.path.relpath(os.path.join(root, exp.dat_name), case_dir)}
    if exp.log_name is not None:
        own.add(os.path.relpath(os.path.join(root, exp.log_name), case_dir))
    for rel in sorted(set(before) | set(after)):
        if rel in own:
            continue
        if rel in deleted:
            if rel in after:
                p = os.path.join(real_case, rel)
                problems.append("not deleted: %r (area %r, number %d, "
                                "remembered %d, holds %r)" %
                                ((rel,) + exp.why[p]))
            continue
        if rel not in after:
            problems.append("deleted without cause: %r" % rel)
        elif rel not in before:
            problems.append("created: %r" % rel)
        elif before[rel] != after[rel]:
            # a link count may drop when a hard link elsewhere was deleted
            b, a = before[rel], after[rel]
            if not (b[0] == a[0] == "file" and b[1] == a[1] and
                    b[3] == a[3] and a[2] <= b[2]):
                problems.append("changed: %r %r -> %r" % (rel, b, a))
    dat_path = os.path.join(root, exp.dat_name)
    dat = read_or_empty(dat_path)
    if not os.path.isfile(dat_path):
        problems.append("no state file %r" % exp.dat_name)
    elif dat != exp.dat:
        problems.append("state file %r differs: %s" %
                        (exp.dat_name, describe_records(dat, exp.dat)))
    if exp.log_name is not None:
        problem = check_log(read_or_empty(os.path.join(root, exp.log_name)),
                            exp)
        if problem:
            problems.append(problem)
    out = proc.stdout
    line = b"Searched %d Messages in %d Directories in" % (
        exp.searched, exp.directories)
    if line not in out:
        problems.append("console lacks %r" % line)
    killed = b"Killed %d Messages from GumBits" % exp.removed
    if (killed in out) != (exp.removed > 0):
        problems.append("console Killed line wrong (want %d removed)" %
                        exp.removed)
    at = 0
    for group in exp.groups:
        for rep in group:
            # the console shows a byte 255 as a blank; reports come in the
            # order of the walk
            found = out.find(rep.replace(b"\xff", b" ") + b"\n\r", at)
            if found < 0:
                problems.append("console lacks report %r after offset %d%s" %
                                (rep, at, " (it is further up: out of order)"
                                 if rep.replace(b"\xff", b" ") in out
                                 else ""))
            else:
                at = found + len(rep)
    return problems


def describe_records(actual, want):
    for at in range(0, max(len(actual), len(want)), RECORD):
        a, w = actual[at:at + RECORD], want[at:at + RECORD]
        if a != w:
            return "first difference in record %d: got %r, want %r" % (
                at // RECORD + 1, a, w)
    return "lengths %d and %d" % (len(actual), len(want))


def describe_diff(before, after):
    keys = sorted(k for k in set(before) | set(after)
                  if before.get(k) != after.get(k))
    return ", ".join(repr(k) for k in keys[:8])


# ---------------------------------------------------------------------------
# Building random boards.
# ---------------------------------------------------------------------------

NAME_POOL = [
    b"Bob Dunce", b"robert dunce", b"  Bob Dunce ", b"", b"   ", b"\t",
    b"\x01\x02", b"Ann\tLee", b"Zo\xc3\xab", b"\xc4rger", b"sysop", b"a.b",
    b"\x01Q", b" Areas", b"O'Neil", b"Ed", b"ED ", b"bobbob", b"\xff\xfe",
    b"x\\y", b"Mary-Jane",
]

WORDS = [b"hello", b"the", b"modem", b"bob", b"dunce", b"robert", b"ed",
         b"sysop", b"Area", b"mary", b"jane", b"zo", b"lee", b"ann", b"\t",
         b"O'NEIL", b"A.B", b"ab", b"x\\y", b"\xc4RGER", b"\xe4rger"]

# odd stems of message file names; their numbers come from message_number()
ODD_STEMS = [b"12AB", b"README", b"0007", b"-3", b" 5", b"+4", b"1E2",
             b"2d1", b"&H1F", b"&O17", b"&17", b"1.5", b"2.5", b"3.5",
             b"0.5", b"1 2", b"\t7", b"1\n2", b"1e-1", b"-0", b"1,5",
             b"0x10", b"-32768", b"32767", b"a", b"9\\..\\x", b"\\evil",
             b"5 ", b"\xc3\xa9", b"00000000000000000000000042", b"1D1",
             b"-1", b"-2", b"0", b"5\x1a", b"\x1b[2J6", b"7\r"]

EXTS = [b".MSG", b".msg", b".Msg", b".mSG"]


def randomize_case(rng, name):
    out = bytearray(name)
    for i, c in enumerate(out):
        if 65 <= c <= 90 and rng.random() < 0.5:
            out[i] = c + 32
    return bytes(out)


def filler(rng, size, small):
    if small is True:
        return bytes(rng.choice(b"abAB x") for _ in range(size))
    parts, total = [], 0
    while total < size:
        r = rng.random()
        if r < 0.75:
            w = rng.choice(WORDS)
            if rng.random() < 0.5:
                w = randomize_case(rng, w.upper())
            w += b" "
        elif r < 0.85:
            w = b"\r\n"
        elif r < 0.9:
            w = bytes([rng.choice([0, 1, 26, 9, 10, 13, 127, 200, 255])])
        else:
            w = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
        parts.append(w)
        total += len(w)
    return b"".join(parts)[:size]


def field(text, width):
    return text[:width - 1].ljust(width, b"\0")


# Bytes that a fold by clearing bit 5 would join although only a to z have a
# letter case: "@" and "`", "[" and "{", 0xC4 and 0xE4.
TWIN_BYTES = b"@`[{\xc4\xe4^~"
MATCHER_ALPHABET = b"abAB" + TWIN_BYTES + b" -"


def matcher_names(rng):
    """Many names over a tiny alphabet, so that they overlap and collide."""
    shortest = rng.choice([1, 4, 4, 5, 8])
    return [bytes(rng.choice(MATCHER_ALPHABET)
                  for _ in range(rng.randint(shortest, 16)))
            for _ in range(rng.randint(3, 30))]


def near_miss(rng, name):
    """The name with one change that a sloppy comparison might miss."""
    out = bytearray(name)
    i = rng.randrange(len(out))
    r = rng.random()
    if out[i] in TWIN_BYTES and r < 0.6:
        out[i] ^= 0x20  # the same under a coarse fold, not under the true one
    elif r < 0.8:
        del out[i]
    else:
        out[i] = rng.choice(MATCHER_ALPHABET)
    return bytes(out)


def make_message(rng, names, style):
    """Bytes of one message, often holding a listed name somewhere."""
    r = rng.random()
    if r < 0.05:
        size = 0
    elif r < 0.25:
        size = rng.randint(1, HEADER_BYTES + 4)
    elif r < 0.97:
        size = rng.randint(HEADER_BYTES, 3000)
    else:
        size = CHUNK + rng.randint(-300, 3000)
    if style == "small":
        data = bytearray(filler(rng, min(size, 400), True))
    elif style == "matcher":
        data = bytearray(rng.choice(MATCHER_ALPHABET)
                         for _ in range(min(size, 5000)))
        if size > len(data):
            data += bytes(size - len(data))
    else:
        head = (field(filler(rng, rng.randint(0, 35), False), 36) +
                field(filler(rng, rng.randint(0, 35), False), 36) +
                field(filler(rng, rng.randint(0, 71), False), 72) +
                bytes(rng.randrange(256) for _ in range(46)))
        data = bytearray((head + filler(rng, max(0, min(size, 4000) - 190),
                                        False))[:size])
        if size > len(data):
            data += b"." * (size - len(data))
    live = [n for n in names if active(n)]
    for _ in range(rng.choice([0, 0, 1, 1, 1, 2, 3, 5])):
        if not live:
            break
        name = rng.choice(live)
        if rng.random() < 0.6:
            name = randomize_case(rng, name)
        if rng.random() < 0.2:
            name = near_miss(rng, name)
        if name:
            data = place(rng, data, name)
    return bytes(data)


def place(rng, data, name):
    where = rng.random()
    n = len(name)
    if where < 0.3 or len(data) < n:
        at = rng.randint(0, len(data))
        return data[:at] + name + data[at:]
    if where < 0.5:
        at = HEADER_BYTES - rng.randint(0, n)  # across or at the 144 boundary
    elif where < 0.6:
        at = 0 if rng.random() < 0.5 else len(data) - n
    elif where < 0.8 and len(data) > CHUNK:
        at = CHUNK - rng.randint(0, n)  # across a read chunk boundary
    else:
        at = rng.randint(0, len(data) - n)
    at = max(0, min(at, len(data) - n))
    data[at:at + n] = name
    return data


def write(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def windows_name(name):
    """True when a Windows file system can hold the name."""
    return all(b >= 32 and b not in b'<>:"/\\|?*' for b in name)


def populate(rng, directory, names, style, outside):
    """Fills one directory with messages and decoys."""
    number = rng.randint(0, 40)
    for _ in range(rng.choice([0, 1, 3, 6, 10, 14])):
        number += rng.choice([1, 1, 1, 2, 5, 20])
        stem = str(number).encode()
        if rng.random() < 0.1:
            stem = stem.rjust(4, b"0")
        write(os.path.join(directory, stem + rng.choice(EXTS)),
              make_message(rng, names, style))
    odd = [s for s in ODD_STEMS if not WINDOWS or windows_name(s)]
    for stem in rng.sample(odd, rng.randint(0, 5)):
        write(os.path.join(directory, stem + rng.choice(EXTS)),
              make_message(rng, names, style))
    hit = make_message(rng, names, style) + b" ".join(
        n for n in names if active(n))
    decoys = [
        lambda: write(os.path.join(directory, b".1.MSG"), hit),
        lambda: write(os.path.join(directory, b"1.MSG.bak"), hit),
        lambda: write(os.path.join(directory, b"3.MS"), hit),
        lambda: write(os.path.join(directory, b"4.msg "), hit),
        lambda: write(os.path.join(directory, b"5.MSGX"), hit),
        lambda: write(os.path.join(directory, b".MSG"), hit),
        lambda: (os.mkdir(os.path.join(directory, b"30001.MSG")),
                 write(os.path.join(directory, b"30001.MSG", b"1.MSG"), hit)),
        lambda: os.symlink(os.path.join(outside, b"hit.txt"),
                           os.path.join(directory, b"30002.MSG")),
        lambda: os.symlink(b"nowhere", os.path.join(directory, b"30003.msg")),
        lambda: os.mkfifo(os.path.join(directory, b"30004.MSG")),
        lambda: make_socket(os.path.join(directory, b"30005.MSG")),
        lambda: os.symlink(outside, os.path.join(directory, b"30006.MSG")),
        lambda: (os.mkdir(os.path.join(directory, b"sub")),
                 write(os.path.join(directory, b"sub", b"7.MSG"), hit)),
        # read-only but blank: holds no name, so it is never deleted
        lambda: write(os.path.join(directory, b"%d.MSG" % (number + 1)),
                      b" \0" * 100, 0o444),
        lambda: os.link(os.path.join(outside, b"hit.txt"),
                        os.path.join(directory, b"%d.MSG" % (number + 2))),
    ]
    if WINDOWS:
        # no links, FIFOs or sockets; no name ending in a blank
        decoys = [decoys[i] for i in (0, 1, 2, 4, 5, 6, 12, 13, 14)]
    for make in rng.sample(decoys, rng.randint(0, 4)):
        try:
            make()
        except FileExistsError:
            pass


def make_socket(path):
    # bound from inside its directory: socket paths are short
    here = os.getcwd()
    s = socket.socket(socket.AF_UNIX)
    try:
        os.chdir(os.path.dirname(path))
        s.bind(os.path.basename(path))
    finally:
        s.close()
        os.chdir(here)


def line_end(rng):
    return rng.choice([b"\r\n", b"\r\n", b"\n", b"\r"])


def build_control(rng, root, names, area_lines):
    heading = rng.choice([b"Gumbits", b"Gumbits", b"", b"GumBit names",
                          b"areas first"])
    lines = [heading] + names
    r = rng.random()
    if r < 0.85:
        lines.append(rng.choice([b"Areas", b"AREAS", b"areas", b"aReA 51",
                                 b"Area"]))
        lines += area_lines
    elif r < 0.92:
        lines.append(b" Areas")  # not a marker: a name; no areas at all
    elif r < 0.96:
        lines += area_lines  # the marker left out: an area line may be it
    parts = []
    for line in lines:
        parts.append(line)
        parts.append(line_end(rng))
        if rng.random() < 0.05:
            parts.append(line_end(rng))
    if rng.random() < 0.3:
        parts.pop()  # the last line without a line end
    data = bytearray(b"".join(parts))
    for _ in range(rng.choice([0, 0, 0, 1, 3])):
        data.insert(rng.randint(0, len(data)), 0)
    if rng.random() < 0.1:
        data += b"\0" * rng.randint(1, 3)  # NULs after the last line
    r = rng.random()
    if r < 0.1:
        data += b"\x1a" + b"Gumbits\r\nafter the end\r\n"
    elif r < 0.13 and data:
        data.insert(rng.randrange(len(data)), 26)  # ends the file early
    return bytes(data)


def area_variants(rng, root, rel):
    """Random ways of writing the area directory `rel` in the control file."""
    absolute = os.path.join(root, rel)
    choices = [rel, rel, rel.replace(b"/", b"\\"), rel + b"\\", rel + b"/",
               b"./" + rel, rel.upper(), rel.lower(), b"  " + rel, rel + b" ",
               absolute, absolute.replace(b"/", b"\\"), rel + b"\\\\"]
    return rng.choice(choices)


def build_case(rng, case_dir):
    root = os.path.join(case_dir, b"root")
    outside = os.path.join(case_dir, b"outside")
    os.makedirs(root)
    os.makedirs(os.path.join(outside, b"o1"))
    r = rng.random()
    style = "small" if r < 0.1 else "matcher" if r < 0.3 else "normal"
    if style == "small":
        names = [bytes(rng.choice(b"abAB") for _ in range(rng.randint(1, 4)))
                 for _ in range(rng.randint(1, 4))]
    elif style == "matcher":
        names = matcher_names(rng)
    else:
        names = rng.sample(NAME_POOL, rng.randint(0, 6))
        names = [randomize_case(rng, n) if rng.random() < 0.3 else n
                 for n in names]
    upper_names = [n.upper() for n in names]
    write(os.path.join(outside, b"hit.txt"), b" ".join(upper_names) + b"\n")
    populate(rng, outside, upper_names, style, outside)
    dirs = [b"mail/a", b"mail/b", b"Net/Echo", b"sp ace", b"tab\tdir",
            b"deep/" + b"x" * rng.randint(47, 51) + b"/area", b"Areas",
            b"  lead"]
    if WINDOWS:
        dirs.remove(b"tab\tdir")
    made = []
    for d in dirs:
        if rng.random() < 0.6:
            os.makedirs(os.path.join(root, d), exist_ok=True)
            made.append(d)
    if rng.random() < 0.25 and not WINDOWS:
        os.makedirs(os.path.join(root, b"MAIL/A"))
        made.append(b"MAIL/A")
    if rng.random() < 0.1 and not WINDOWS:
        os.makedirs(os.path.join(root, b"mail/a "))
        made.append(b"mail/a ")
    for d in made:
        populate(rng, os.path.join(root, d), upper_names, style, outside)
    populate(rng, os.path.join(outside, b"o1"), upper_names, style, outside)
    populate(rng, root, upper_names, style, outside)  # root: outside, unless "."
    specials = [b"missing/dir", b"notadir", b"lnk", b".", b".\\", b"\tmail/a",
                b"", b"   ", b"AREA second marker", b"../outside/o1",
                b"..\\outside\\o1", b"\x01ctl", b"emptydir", b"fifo"]
    if rng.random() < 0.3:
        write(os.path.join(root, b"notadir"), b" ".join(upper_names))
    if rng.random() < 0.3 and not WINDOWS:
        os.symlink(b"mail/b", os.path.join(root, b"lnk"))
    if rng.random() < 0.3:
        os.makedirs(os.path.join(root, b"emptydir"))
    if rng.random() < 0.2 and not WINDOWS:
        os.mkfifo(os.path.join(root, b"fifo"))  # an area that is a FIFO
    area_lines = []
    for _ in range(rng.randint(0, 7)):
        if made and rng.random() < 0.65:
            area_lines.append(area_variants(rng, root, rng.choice(made)))
        else:
            area_lines.append(rng.choice(specials))
    if area_lines and rng.random() < 0.2:
        area_lines.append(rng.choice(area_lines))  # the same area twice
    ctl = build_control(rng, root, names, area_lines)
    r = rng.random()
    if r < 0.03:
        pass  # no control file: the help path
    elif r < 0.08 and not WINDOWS:
        write(os.path.join(root, b"GUMBIT.CTL"), ctl)
        write(os.path.join(root, b"Gumbit.Ctl"), b"Gumbits\r\nEd\r\nAreas\r\n.\r\n")
    else:
        write(os.path.join(root, rng.choice([b"Gumbit.Ctl"] * 6 +
                                            [b"GUMBIT.CTL", b"gumbit.ctl"])),
              ctl)
    _, areas = parse_control(ctl)
    if rng.random() < 0.65:
        build_state(rng, root, areas)
    if rng.random() < 0.5:
        build_log(rng, root)
    return root


def build_state(rng, root, areas):
    records = []
    for entry in areas:
        if rng.random() < 0.7:
            name = rng.choice([entry, entry, entry.upper(), entry.lower(),
                               entry.replace(b"/", b"/\t"), b"  " + entry,
                               entry[:NAME_FIELD]])
            number = rng.choice([rng.randint(-3, 60), rng.randint(-3, 60),
                                 -32768, 32767, 0, rng.randint(-40000, 40000)])
            records.append(record_bytes(name, number))
        if rng.random() < 0.15:
            records.append(bytes(rng.randrange(256) for _ in range(RECORD)))
    if rng.random() < 0.3:
        rng.shuffle(records)
    if rng.random() < 0.1:
        # A big file (a stray one, or one grown over many years): thousands
        # of records that match nothing, the run's own records among them
        # around and beyond the point where a load reads its next part, and
        # more spellings of them further on.
        total = rng.choice([4095, 4096, 4097, 6000, 9000])
        junk = [record_bytes(b"old/area%d\\" % i, i) if rng.random() < 0.7
                else b" " * NAME_FIELD + bytes(2) for i in range(total)]
        at = rng.randint(4000, total)
        later = [record_bytes(rng.choice([e, e.upper(), e.lower()]),
                              rng.randint(-3, 60))
                 for e in areas if e and rng.random() < 0.5]
        records = junk[:at] + records + junk[at:] + later
    data = b"".join(records)
    if rng.random() < 0.3:
        data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 61)))
    r = rng.random()
    if r < 0.05 and not WINDOWS:
        write(os.path.join(root, b"GUMBIT.DAT"), data)
        write(os.path.join(root, b"gumbit.dat"), data[::-1])
    else:
        write(os.path.join(root, rng.choice([b"GumBit.Dat"] * 7 +
                                            [b"gumbit.dat", b"GUMBIT.DAT"])),
              data)


def build_log(rng, root):
    size = rng.choice([0, 1, 10, 127, 128, 129, 200, 400])
    data = bytearray(filler(rng, size, False).replace(b"\x1a", b"."))
    r = rng.random()
    if data and r < 0.6:
        for back in rng.sample([1, 10, 127, 128, 129, 200, size], 2)[
                :rng.randint(1, 2)]:
            if back <= size:
                data[size - back] = 26
    name = rng.choice([b"GumBit.Log"] * 5 + [b"gumbit.log", b"GUMBIT.LOG"])
    write(os.path.join(root, name), bytes(data))


def random_args(rng):
    words = [w for w, p in (("CLEAR", 0.3), ("NOKILL", 0.3), ("HEADER", 0.3),
                            ("LOG", 0.5), ("RESET", 0.2)) if rng.random() < p]
    args = []
    for w in words:
        r = rng.random()
        if r < 0.5:
            args.append(w.encode())
        elif r < 0.8:
            args.append(w.lower().encode())
        else:
            args.append(rng.choice([b"/", b"-", b"--", b"+", b"/", b"-",
                                    b"x", b"CATA"]) + w.encode().lower())
    if rng.random() < 0.1:
        args.append(b"-\r" + b"CLEAR")  # a carriage return is a blank
    if rng.random() < 0.1:
        args.append(b"LOG\r\nNOKILL\r\n")  # words saved with DOS line ends
    if rng.random() < 0.1:
        args.insert(0, rng.choice([b"  ", b"", b"\r\n", b"\t"]))
    if rng.random() < 0.3 and len(args) > 1:
        args = [b"".join(args)]
    if rng.random() < 0.05:
        # a mistyped option: the whole command line is refused
        args.append(rng.choice([b"-n", b"--dry-run", b"--no-kill", b"-",
                                b"-\x1b[2J", b"--Help", b"nokil", b"dryrun",
                                b"C:\\FIDO", b"help", b"nokil,log",
                                b"test-catalog"]))
    rng.shuffle(args)
    return args


# ---------------------------------------------------------------------------
# Driver.
# ---------------------------------------------------------------------------


def self_test():
    """A few fixed points of the model, so that a broken model shows."""
    assert parse_control(b"Gumbits\r\nBob Dunce\r\nRobert Dunce\r\nAreas\r\n"
                         b"F:\\QUILLAMY\\\r\nF:\\General\\\r\n") == (
        [b"BOB DUNCE", b"ROBERT DUNCE"],
        [b"F:\\QUILLAMY\\", b"F:\\General\\", b""])
    assert parse_control(b"h\nx\r\r\nareas\n\tq\n a\n") == (
        [b"X", b""], [b"", b" a\\", b""])
    assert parse_control(b"h\r\nx\x1a\r\nAreas\r\nq\r\n") == ([b"X"], [])
    assert parse_control(b"h\r\0\nareas\0\r\nq\r\n\0") == (
        [], [b"q\\", b""])
    for tail in (b"\0", b"\0\0", b"\0\x1a\r\nx\r\n"):
        assert parse_control(b"Gumbits\r\nBob Dunce\r\nAreas\r\na1\r\n" +
                             tail) == ([b"BOB DUNCE"], [b"a1\\", b""]), tail
    assert parse_control(b"h\r\nx\r\nareas\r\na1\r\0") == (
        [b"X"], [b"a1\\", b""])
    assert parse_control(b"areas\r\na1\r\n\0\r\n") == (
        [], [b"a1\\", b"", b""])
    for stem, value in [(b"12AB", 12), (b"README", 0), (b"0007", 7),
                        (b"-3", -3), (b"1E3", 1000), (b"2D2", 200),
                        (b"1 2", 12), (b"", 0), (b"&H1F", 31), (b"2.5", 2),
                        (b"3.5", 4), (b"&17", 15)]:
        assert message_number(stem + b".MSG") == value, stem
    slots = load_slots(record_bytes(b"A\\", 1) + record_bytes(b"a\\", 2) +
                       record_bytes(b"A\\", 3))
    assert lookup(slots, b"a\\") == 2 and lookup(slots, b"A\\") == 1
    assert lookup(slots, b" A\\") == 3
    for arg, made in [(b"NOKILLOG", True), (b"nokill,log", True),
                      (b"-\x1bLOG\x7f", True), (b"nokil,log", False),
                      (b"catalog", False), (b"LOG2", False),
                      (b"LOG\xe9", False), (b"--", False)]:
        assert made_of_words(arg) == made, arg
    assert option_flags([b"catalog", b"nokillheader"]) == {
        "CLEAR": False, "NOKILL": True, "HEADER": True, "LOG": True,
        "RESET": False}


STATS = {"runs": 0, "help": 0, "refused": 0, "stderr lines": 0, "deleted": 0, "reports": 0, "searched": 0,
         "remembered": 0, "log written": 0, "log at ctrl-z": 0,
         "state kept tail": 0, "big state": 0}
SEEN_OPTIONS = set()


def count(exp, root, args):
    STATS["runs"] += 1
    STATS["stderr lines"] += exp.stderr.count(b"\n")
    if exp.refused is not None or exp.usage:
        STATS["refused"] += 1
        return
    if exp.help:
        STATS["help"] += 1
        return
    SEEN_OPTIONS.add(tuple(sorted(k for k, v in option_flags(args).items()
                                  if v)))
    STATS["deleted"] += len(exp.deleted)
    STATS["reports"] += exp.removed
    STATS["searched"] += exp.searched
    if exp.log_name is not None:
        STATS["log written"] += 1
        if exp.log_at < len(exp.log_old):
            STATS["log at ctrl-z"] += 1
    STATS["remembered"] += exp.remembered
    if len(exp.dat) > exp.records * RECORD:
        STATS["state kept tail"] += 1
    if len(exp.dat) > 4096 * RECORD:
        STATS["big state"] += 1


def run_case(binary, seed, case, base, keep_all):
    rng = random.Random("%d/%d" % (seed, case))
    case_dir = os.path.join(base, b"case-%d" % case)
    root = build_case(rng, case_dir)
    arg_sets = [random_args(rng), random_args(rng)]
    for run, args in enumerate(arg_sets, 1):
        before = snapshot(case_dir)
        exp = model_run(root, args)
        count(exp, root, args)
        proc = subprocess.run([binary] + args, cwd=root,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        problems = check_run(case_dir, root, args, exp, before, proc)
        if problems:
            return case_dir, run, args, problems
        if exp.help:
            break
    if not keep_all:
        shutil.rmtree(case_dir)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--case", type=int, help="run this case only")
    parser.add_argument("--keep", help="build the cases under this directory "
                        "and keep them all")
    parser.add_argument("--max-failures", type=int, default=3)
    parser.add_argument("--windows", action="store_true",
                        help="the binary is a Windows program: build only "
                        "boards a Windows file system can hold")
    opts = parser.parse_args()
    global WINDOWS
    WINDOWS = opts.windows
    binary = os.path.abspath(opts.binary)
    if not os.access(binary, os.X_OK):
        print("FAIL: no binary at %s" % binary)
        return 1
    self_test()
    if opts.keep:
        os.makedirs(opts.keep, exist_ok=True)
        base = os.fsencode(os.path.abspath(opts.keep))
    else:
        base = os.fsencode(tempfile.mkdtemp(prefix="gumbit-prop-"))
    cases = [opts.case] if opts.case is not None else range(opts.cases)
    started = time.time()
    failures = 0
    for case in cases:
        try:
            failed = run_case(binary, opts.seed, case, base, bool(opts.keep))
        except subprocess.TimeoutExpired:
            failed = (os.path.join(base, b"case-%d" % case), 0, [],
                      ["the run did not end within 60 s"])
        if failed:
            failures += 1
            case_dir, run, args, problems = failed
            print("FAIL seed=%d case=%d run=%d args=%r" %
                  (opts.seed, case, run, args))
            for p in problems[:12]:
                print("   ", p)
            # the tree as it was before the first run, rebuilt from the seed
            fresh = case_dir + b".before"
            build_case(random.Random("%d/%d" % (opts.seed, case)), fresh)
            print("    kept: %s (after run %d), %s (before run 1)" %
                  (os.fsdecode(case_dir), run, os.fsdecode(fresh)))
            print("    again: %s %s --seed %d --case %d" %
                  (sys.argv[0], opts.binary, opts.seed, case))
            if failures >= opts.max_failures:
                break
    took = time.time() - started
    if failures:
        print("property test: %d failing case(s), seed %d (%.1f s)" %
              (failures, opts.seed, took))
        return 1
    if not opts.keep:
        shutil.rmtree(base)
    print("property test: %d cases passed, seed %d (%.1f s)" %
          (len(cases), opts.seed, took))
    print("  " + ", ".join("%s %d" % kv for kv in STATS.items()) +
          ", option sets %d of 32" % len(SEEN_OPTIONS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
