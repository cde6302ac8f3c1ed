#!/usr/bin/env python3
"""Writes the demo board that scripts/run.sh copies and runs gumbit on.

    demo/make_board.py            (re)writes demo/board/ next to this script
    demo/make_board.py OUTDIR     writes the board into OUTDIR, which must be
                                  missing or empty

The board is a small FidoNet stored-message base: a control file
"Gumbit.Ctl" with three listed names and three area lines, and message areas
of FTS-0001 "*.MSG" files.  Some messages mention a listed name in the sender
field, the subject or the body, in various letter case; most do not.

The output is the same on every run: fixed texts, fixed dates, fixed file
modification times.  Only the Python 3 standard library is used.
"""

import os
import shutil
import struct
import sys

CRLF = b"\r\n"

# --- the control file -------------------------------------------------------

LISTED_NAMES = ["Bert Grumble", "Vera Spamwell", "Flame Warrior"]

# The first line ends in a backslash (the DOS way; it is read as "/" when the
# path goes to the system), the second in "/", the third area holds no message.
AREA_LINES = ["areas/General\\", "areas/Netmail/", "areas/Empty/"]

# --- FTS-0001 stored message ------------------------------------------------

ATTR_PRIVATE = 0x0001
ATTR_RECEIVED = 0x0004
ATTR_SENT = 0x0008
ATTR_LOCAL = 0x0100

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

HOME = (1, 234, 5)        # zone, net, node of the demo board
UPLINK = (1, 234, 1)


def fixed_field(text, width):
    """A NUL-terminated text in a field of fixed width, padded with NULs."""
    data = text.encode("cp437")
    if len(data) > width - 1:
        raise ValueError("%r does not fit %d bytes" % (text, width))
    return data + b"\0" * (width - len(data))


def fido_date(day, month, year, hh, mm, ss):
    """The 20-byte date field: "DD Mon YY  HH:MM:SS" and a NUL."""
    text = "%02d %s %02d  %02d:%02d:%02d" % (day, MONTHS[month - 1],
                                             year % 100, hh, mm, ss)
    assert len(text) == 19
    return text.encode("ascii") + b"\0"


def header(sender, to, subject, when, orig, dest, attribute, reply_to=0):
    """The 190-byte header: three texts, the date, 13 16-bit words."""
    words = (
        0,              # timesRead
        dest[2],        # destNode
        orig[2],        # origNode
        0,              # cost
        orig[1],        # origNet
        dest[1],        # destNet
        dest[0],        # destZone
        orig[0],        # origZone
        0,              # destPoint
        0,              # origPoint
        reply_to,       # replyTo
        attribute,      # Attribute
        0,              # nextReply
    )
    data = (fixed_field(sender, 36) + fixed_field(to, 36)
            + fixed_field(subject, 72) + fido_date(*when)
            + struct.pack("<13H", *words))
    assert len(data) == 190
    return data


def addr(a):
    return "%d:%d/%d" % a


def body_lines(text):
    """Message text as lines; a line feed in the source ends one line."""
    return text.strip("\n").split("\n")


def echomail(serial, orig, text, origin):
    """Body of a tossed echomail message: kludges, text, tear, origin, path."""
    lines = ["\x01MSGID: %s %08x" % (addr(orig), serial),
             "\x01TZUTC: 0100"]
    lines += body_lines(text)
    lines += ["", "--- demo board", " * Origin: %s (%s)" % (origin, addr(orig)),
              "SEEN-BY: 234/1 5 10 22", "\x01PATH: %d/%d 234/1" % orig[1:]]
    return lines


def netmail(serial, orig, dest, text, origin):
    """Body of a netmail message: INTL and MSGID kludges, text, tear, origin."""
    lines = ["\x01INTL %s %s" % (addr(dest), addr(orig)),
             "\x01MSGID: %s %08x" % (addr(orig), serial),
             "\x01TZUTC: 0100"]
    lines += body_lines(text)
    lines += ["", "--- demo board", " * Origin: %s (%s)" % (origin, addr(orig)),
              "\x01Via %s @20240312.221500 demo" % addr(HOME)]
    return lines


def message(head, lines):
    """Header, then the lines each ended by CR, then the closing NUL."""
    body = b"".join(line.encode("cp437") + b"\r" for line in lines)
    return head + body + b"\0"


# --- the areas ----------------------------------------------------------------
# (number, sender, to, subject, date, text); names of the list are marked with
# a comment where they occur.

GENERAL = [
    (1, "Harold Finch", "All", "Welcome back to the General echo",
     (2, 3, 24, 19, 4, 11), """
Hello all,

The General echo is back after the disk crash. Old messages are
gone, so please repost anything you still need.

Harold (your sysop)"""),
    (2, "Bert Grumble", "All", "This board is rubbish",     # sender
     (3, 3, 24, 1, 12, 40), """
Nothing works, the file area is empty and the door games are gone.
I will say so in every echo until somebody listens."""),
    (3, "Anne Walker", "Harold Finch", "Re: Welcome back to the General echo",
     (3, 3, 24, 8, 30, 2), """
Good to have you back, Harold. The new disk sounds much quieter."""),
    (4, "Mike Turner", "All", "Make money fast",            # body, lower case
     (5, 3, 24, 23, 59, 59), """
I got this from vera spamwell and it really works!!!
Send five dollars to the first address on the list below..."""),
    (5, "Carol Baines", "All", "Modem for sale",
     (6, 3, 24, 17, 45, 0), """
External 14400 modem, works fine, box and manual included.
Netmail me if you are interested."""),
    (6, "Tom Ridley", "Anne Walker", "FLAME WARRIOR strikes again",  # subject
     (7, 3, 24, 20, 5, 33), """
Did you see the thread in the other echo? Same old story."""),
    (7, "Harold Finch", "All", "New file area for nodelists",
     (9, 3, 24, 12, 0, 0), """
The weekly nodelist now goes into its own file area."""),
    (8, "Anne Walker", "All", "Weekend meet-up",
     (10, 3, 24, 9, 15, 20), """
Pizza on Saturday at the usual place. Has anyone seen Bert?
Grumble all you like, he still owes me a floppy."""),  # no match: not one run
]

NETMAIL = [
    (1, "Harold Finch", "Anne Walker", "Your point number",
     (2, 3, 24, 20, 0, 0), (HOME, (1, 234, 22)), """
Anne, your point number is 1:234/22.1 from today."""),
    (2, "VERA SPAMWELL", "Harold Finch", "Business opportunity",  # sender
     (4, 3, 24, 3, 33, 3), ((1, 999, 9), HOME), """
Dear Sysop, I have a business opportunity for you."""),
    (3, "Carol Baines", "Harold Finch", "Link request",
     (4, 3, 24, 18, 20, 0), ((1, 234, 10), HOME), """
Could you feed me the General echo as well? Thanks!"""),
    (4, "Tom Ridley", "Harold Finch", "Complaint",          # body, mixed case
     (8, 3, 24, 22, 10, 45), ((1, 234, 10), HOME), """
Harold, please do something about Bert GRUMBLE. He posts the same
rant in every echo and my users are leaving."""),
    (5, "Harold Finch", "Mike Turner", "Re: Echo feed",
     (11, 3, 24, 7, 5, 0), (HOME, (1, 234, 30)), """
Your feed is set up, poll any time after midnight."""),
    (6, "Mike Turner", "Harold Finch", "Thanks",
     (12, 3, 24, 6, 50, 12), ((1, 234, 30), HOME), """
Got the first packet, all fine here."""),
]

# Fixed modification time for every file written (12 Mar 2024 22:15:00 UTC).
MTIME = 1710281700


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (MTIME, MTIME))


def control_file():
    lines = ["Gumbits"] + LISTED_NAMES + ["Areas"] + AREA_LINES
    return b"".join(line.encode("ascii") + CRLF for line in lines)


def build(out):
    os.makedirs(out)
    write(os.path.join(out, "Gumbit.Ctl"), control_file())

    general = os.path.join(out, "areas", "General")
    os.makedirs(general)
    for serial, (num, frm, to, subj, when, text) in enumerate(GENERAL, 0x6a10):
        orig = (1, 234, 10 + num)
        head = header(frm, to, subj, when, orig, UPLINK, ATTR_RECEIVED)
        lines = echomail(serial, orig, text, "Somewhere on the net")
        write(os.path.join(general, "%d.MSG" % num), message(head, lines))

    # A tosser on this system may write lower-case names; both are found.
    net = os.path.join(out, "areas", "Netmail")
    os.makedirs(net)
    for serial, (num, frm, to, subj, when, (orig, dest), text) in \
            enumerate(NETMAIL, 0x7b20):
        attr = ATTR_PRIVATE | (ATTR_LOCAL | ATTR_SENT if orig == HOME
                               else ATTR_RECEIVED)
        head = header(frm, to, subj, when, orig, dest, attr)
        lines = netmail(serial, orig, dest, text, "Another board")
        write(os.path.join(net, "%d.msg" % num), message(head, lines))

    # An area without messages; a hidden placeholder keeps the directory in
    # the repository and is never taken for a message.
    empty = os.path.join(out, "areas", "Empty")
    os.makedirs(empty)
    write(os.path.join(empty, ".keep"), b"")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if len(argv) > 2:
        sys.stderr.write("usage: make_board.py [OUTDIR]\n")
        return 2
    if len(argv) == 2:
        out = os.path.abspath(argv[1])
        if os.path.exists(out):
            if os.listdir(out):
                sys.stderr.write("%s exists and is not empty\n" % out)
                return 1
            os.rmdir(out)
    else:
        out = os.path.join(here, "board")
        if os.path.isdir(out):
            shutil.rmtree(out)
    build(out)
    print("demo board written to %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
