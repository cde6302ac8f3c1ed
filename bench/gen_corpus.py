#!/usr/bin/env python3
"""Builds a synthetic message base for timing gumbit: FidoNet stored-message
areas (one N.MSG file per message) with a known set of messages that mention
listed names.

    gen_corpus.py OUTDIR [--areas A] [--messages M] [--names K]
                  [--hit-rate R] [--seed S] [--max-size B] [--jobs J] [--force]
                  [--new K --new-hit-every E]

--messages is the TOTAL number of messages; they are spread evenly over the
areas (the first M mod A areas get one more), numbered 1..m in each area.
Written under OUTDIR:

  areas/AREA_<i>/<n>.MSG  one message per file: the 190-byte FTS-0001 header
                          (from 36, to 36, subject 72, date 20, thirteen
                          little-endian 16-bit fields), then the body: ^A
                          kludge lines (MSGID, REPLY, PID, TZUTC, CHRS),
                          greeting, prose, quotes, sign-off, tear line, origin
                          line, SEEN-BY lines and a ^APATH line, each line
                          ended by CR, the body ended by NUL.
  Gumbit.Ctl              heading line, the K names, "Areas", then one line
                          "areas/AREA_<i>/" per area; every line ends in CR LF.
  names.txt               the K names, one per line (LF), for grep -f / rg -f.
  expected_hits.txt       every message that holds a listed name once both are
                          upper-cased (a-z only), in area and number order:
                          "areas/AREA_<i>/<n>.MSG<TAB><NAME>", NAME being the
                          first listed name, in list order, that occurs
                          (upper-cased).
  corpus.json             the parameters and a few figures (files, bytes,
                          hits, size percentiles).

With --new K and --new-hit-every E, the last K messages of each area (the
new ones of a nightly run) hold no listed name, except in every E-th area
(the E-th, the 2E-th, ...), where exactly one of them, chosen at random,
does; the older messages get their names as below. Without these options:
exactly round(R * M) messages get a listed name (about one in ten of them two
different names), each in random letter case, in the sender field, the subject
or the body. Every other message is checked byte for byte to hold no listed
name, so expected_hits.txt is exact. Some clean messages carry near misses
(a listed name cut short by a letter) and some CP437 bytes. Names are plain
ASCII of at most 35 characters.

Sizes of whole files: about nine in ten between 0.5 and 4 KB, the rest a long
tail up to --max-size (default 60000 bytes).

The output depends only on the options and the seed (not on --jobs, nor on
PYTHONHASHSEED). Python 3 standard library only.
"""

import argparse
import bisect
import json
import math
import multiprocessing
import os
import random
import shutil
import struct
import sys

HEADER_LEN = 190
FROM_LEN, TO_LEN, SUBJ_LEN, DATE_LEN = 36, 36, 72, 20
MAX_NUMBER = 32767          # message numbers are 16-bit signed
MAX_AREAS = 255
MAX_NAMES = 256
CHUNK = 500                 # messages per work unit (and per random stream)

# ---------------------------------------------------------------------------
# word material

GIVEN = """Adam Alan Albert Alex Alice Amy Andre Andrew Angela Anita Anton Arne
Arthur Axel Barry Ben Bernd Bert Betty Bill Bob Boris Brad Brenda Brian Bruce
Carl Carla Carol Chris Chuck Claire Claus Colin Craig Dan Dave Dean Dennis
Derek Dirk Don Donna Doug Earl Ed Edgar Egon Elena Emil Eric Erik Ernst Eva
Frank Fred Gary Gene George Gerd Gil Glen Greg Guido Gus Hank Hans Harry Heidi
Helen Henk Henry Herb Hugo Igor Irene Ivan Jack Jake Jan Jane Janet Jeff Jens
Jerry Jim Joan Joe Joel John Jon Josef Juan Judy Julia Karel Karen Karl Kate
Keith Ken Kevin Kim Kurt Lars Larry Laura Leo Leon Lisa Lou Luc Luis Lynn Marc
Maria Mark Martin Mary Matt Max Mel Mike Milan Nancy Neil Nick Nils Noel Olaf
Oleg Oscar Otto Paul Pavel Pete Phil Piet Ralf Ray Rene Rich Rick Rob Roger
Ron Rose Roy Russ Ruth Sam Sandy Scott Sean Sergei Steve Sue Sven Ted Terry
Tim Tom Tony Uwe Vera Vic Vince Walt Wayne Will Wim Yuri""".split()

FAMILY = """Abbott Acker Adler Ahlberg Allard Alston Ames Archer Arnold Ashby
Atwood Bauer Baxter Beck Bender Berger Bishop Blake Bloom Bolton Bond Booth
Bowman Boyle Brandt Brenner Brooks Burke Butler Byrne Carver Chandler Clarke
Cobb Cole Conrad Cooper Crane Cross Dalton Decker Dietz Dixon Doyle Drake
Dunn Eaton Eckert Elliot Ellis Engel Evans Faber Falk Fenton Fischer Fleming
Ford Foster Frey Fuchs Gallo Garner Gates Geller Gibbs Graf Grant Graves
Haas Hahn Hale Hansen Harper Hayes Hess Hobbs Hoff Holt Horn Howe Hoyt Hunt
Ingram Irwin Jacobs Jansen Jensen Kane Kaiser Keller Kemp Kent Kerr Klein
Knapp Koch Kramer Krause Lang Lange Larsen Lehmann Lowe Lund Lynch Mack Maier
Mann Marsh Mayer Meyer Miles Moss Nagel Nash Neal Noble Nolan Novak Olsen
Ortega Owen Page Park Parr Pohl Pratt Quinn Rand Reid Reiter Rhodes Ritter
Roth Rowe Sauer Saxon Schenk Shaw Sims Stark Stein Stone Strand Sutter Thorn
Todd Tucker Vance Vogt Wade Walsh Weber Weiss Wendt West Wolff Wood Wright
Yates Young Zeller Ziegler""".split() + [
    "O'Hara", "O'Connor", "van Buren", "de Groot", "van Dam", "Lloyd-Jones",
    "Smith-Baker", "McAllister", "MacLeod", "St. Clair"]

INITIALS = "ABCDEFGHJKLMNPRSTVW"

VOCAB = """a about above after again against all almost already also always am
an and another any anyone anything anyway are area areas around as ask asked
at away back bad be because been before behind being below best better big
bit board both bought box break bring broke bug build built busy but buy by
cable call called came can card case cause change changed check cheap clean
close code cold come config copy cost could crash cut data day days dead did
disk do does doing done door down drive driver dropped during each early easy
echo edit editor else end enough error even event ever every exactly example
fail fast feed few file files find fine first fix fixed for found free from
full gave get getting give go goes going gone good got great had half hand
happen hard has have having he hear help her here high him his hold home hope
hour hours how hub if in inside install into is it its job just keep kept
kind knew know last late later least left less let line lines link list
little log long look looked lost lot low machine made mail mailer make many
may maybe me mean memory message messages might mine minute modem month more
most much must my name near need needed net never new next nice night no node
nodes none not nothing now number of off often old on once one only open or
other our out over own packet part past patch path people phone pick place
plan point poll port post power probably problem program put quite rather
read ready real really reason reboot release reply right run running said
same saw say script see seem seems seen send sent server set setup she should
show side since size slow small so software some something soon sort sound
speed start still stop sure switch system take talk tell test than thanks that
the their them then there these they thing things think this those though
time to today told too took tosser tried true try turn two under until up
update us use used user very wait want was way we week well went were what
when where which while who why will with without word work works would write
wrong year yes yet you your""".split()

BBS_A = """Amber Arctic Basement Blue Cobalt Copper Crystal Dusty Electric Foggy
Golden Granite Harbour Hidden Iron Lunar Midnight Misty Neon Northern Old
Quiet Rusty Silver Sleepy Solar Static Stormy Thunder Twilight Velvet
Western Windy""".split()
BBS_B = """Anchor Attic Bunker Cabin Castle Cellar Corner Crossing Den Depot
Forge Garage Gate Grove Hangar Harbor Hideaway Hollow Inn Junction Keep Lab
Lantern Lodge Mill Outpost Pier Relay Shack Signal Station Tavern Tower Vault
Wharf Workshop""".split()
BBS_C = ["BBS", "BBS", "BBS", "Board", "Online", "Systems", "Point"]

TEAR = ["GoldED+/LNX 1.1.5", "GoldED+/W32 1.1.5", "msged/lnx 6.3",
        "timEd/386 1.10", "Blue Wave/DOS v2.30", "SqEd32 1.15", "FleetStreet 1.27",
        "MultiMail/Linux 0.52", "Terminate 5.00", "Mystic BBS 1.12 A48"]
TZONES = ["0000", "0100", "0200", "0300", "-0500", "-0600", "-0800", "1000",
          "0930", "0800"]
HELLO = ["Hello {0}!", "Hi {0},", "Hello {0},", "Dear {0},", "Hey {0}!",
         "Morning {0}."]
HELLO_ALL = ["Hello All!", "Hi all,", "Hello everybody,", "Greetings All.",
             "Hi folks!"]
BYE = ["Regards,", "Cheers,", "Take care,", "73,", "Bye for now,",
       "See you,", "Thanks,"]
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
EXTS = ["ZIP", "ARJ", "LZH", "RAR", "TXT", "EXE", "PAK", "ARC"]
CP437 = [b"M\x81ller", b"K\x94nig", b"Jos\x82", b"Se\xa4or", b"Stra\xe1e",
         b"\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4", b"\xc9\xcd\xcd\xcd\xbb",
         b"\xb0\xb1\xb2\xdb", b"na\x8bve"]


def fts_date(rng):
    return ("%02d %s %02d  %02d:%02d:%02d" % (
        rng.randint(1, 28), rng.choice(MONTHS), rng.choice([95, 96, 97, 98, 24]),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))).encode()


def fixed_field(text, length):
    """A NUL-terminated text in a NUL-padded field of LENGTH bytes."""
    text = text[:length - 1]
    return text + b"\0" * (length - len(text))


def recase(rng, name):
    pick = rng.random()
    if pick < 0.35:
        return name
    if pick < 0.55:
        return name.upper()
    if pick < 0.70:
        return name.lower()
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)


def first_listed(text_upper, names_upper):
    """The first listed name, in list order, that occurs in the text."""
    for name in names_upper:
        if name in text_upper:
            return name
    return None


def target_size(rng, max_size):
    """Whole-file size: a log-normal bulk around 1.5 KB and, for about one
    message in eleven, a heavy tail from 4 KB up to max_size."""
    if rng.random() < 0.91:
        size = int(rng.lognormvariate(math.log(1500), 0.5))
        size = max(520, min(4000, size))
    else:
        size = int(4000 * rng.paretovariate(1.1))
    return max(400, min(max_size, size))


# ---------------------------------------------------------------------------
# material shared by every work unit, built once from the seed

def listed_names(rng, count):
    names, seen = [], set()
    while len(names) < count:
        given, family = rng.choice(GIVEN), rng.choice(FAMILY)
        pick = rng.random()
        if pick < 0.07:
            name = "%s %s. %s" % (given, rng.choice(INITIALS), family)
        elif pick < 0.10:
            name = "%s %s %s" % (given, rng.choice(GIVEN), family)
        else:
            name = "%s %s" % (given, family)
        key = name.upper()
        # a name line that begins with AREA would be read as the marker line
        if key in seen or len(name) > FROM_LEN - 1 or key.startswith("AREA"):
            continue
        seen.add(key)
        names.append(name)
    return names


def prose(rng, width):
    """One paragraph as a list of lines wrapped at WIDTH."""
    words = []
    for _ in range(rng.randint(1, 5)):
        sent = [rng.choice(VOCAB) for _ in range(rng.randint(3, 16))]
        sent[0] = sent[0].capitalize()
        sent[-1] += rng.choice([".", ".", ".", "?", "!", "..."])
        words.extend(sent)
    lines, cur = [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(cur)
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    if cur:
        lines.append(cur)
    return [ln.encode() for ln in lines]


def build_shared(seed, name_count):
    rng = random.Random("gumbit-bench/%d/shared" % seed)
    names = listed_names(random.Random("gumbit-bench/%d/names" % seed),
                         name_count)
    upper = [n.upper().encode() for n in names]

    def clean(blob):
        return first_listed(blob.upper(), upper) is None

    people = []
    seen = set(n.upper() for n in names)
    while len(people) < 2500:
        name = "%s %s" % (rng.choice(GIVEN), rng.choice(FAMILY))
        if rng.random() < 0.1:
            name = "%s %s. %s" % (rng.choice(GIVEN), rng.choice(INITIALS),
                                  rng.choice(FAMILY))
        if name.upper() in seen or not clean(name.encode()):
            continue
        seen.add(name.upper())
        people.append(name)
    paragraphs = []
    while len(paragraphs) < 3000:
        p = prose(rng, rng.randint(55, 76))
        if clean(b"\r".join(p)):
            paragraphs.append(p)
    subjects = []
    while len(subjects) < 800:
        s = " ".join(rng.choice(VOCAB) for _ in range(rng.randint(1, 6)))
        s = s[0].upper() + s[1:]
        if clean(s.encode()):
            subjects.append(s)
    systems = []
    for _ in range(400):
        s = "%s %s %s" % (rng.choice(BBS_A), rng.choice(BBS_B), rng.choice(BBS_C))
        if rng.random() < 0.4:
            s += " - %s%s.example" % (rng.choice(BBS_A).lower(),
                                     rng.choice(BBS_B).lower())
        systems.append(s)
    return {"names": names, "upper": upper, "people": people,
            "paragraphs": paragraphs, "subjects": subjects, "systems": systems}


SHARED = None


def set_shared(shared):
    global SHARED
    SHARED = shared


# ---------------------------------------------------------------------------
# one message

def address(rng):
    return (rng.choice([1, 2, 2, 2, 3]), rng.randint(100, 5099),
            rng.randint(1, 999), rng.choice([0, 0, 0, rng.randint(1, 50)]))


def addr_text(a):
    zone, net, node, point = a
    return "%d:%d/%d%s" % (zone, net, node, (".%d" % point) if point else "")


def net_node_lines(prefix, pairs):
    """SEEN-BY / PATH lines in 2D form, abbreviated within a net, at most 79
    characters each."""
    lines, cur, last = [], prefix, None
    for net, node in pairs:
        token = (b"%d" % node) if net == last and cur != prefix else \
            (b"%d/%d" % (net, node))
        piece = token if cur == prefix else b" " + token
        if len(cur) + len(piece) > 79:
            lines.append(cur)
            cur = prefix + b"%d/%d" % (net, node)
        else:
            cur += piece
        last = net
    if cur != prefix:
        lines.append(cur)
    return lines


def file_list(rng, count):
    out = []
    for _ in range(count):
        base = "".join(rng.choice("ABCDEFGHIKLMNOPRSTUVWXYZ0123456789")
                       for _ in range(rng.randint(3, 8)))
        desc = " ".join(rng.choice(VOCAB) for _ in range(rng.randint(3, 9)))
        out.append(("%-12s %9d %02d-%02d-%02d %s" % (
            base + "." + rng.choice(EXTS), rng.randint(900, 3000000),
            rng.randint(1, 12), rng.randint(1, 28), rng.randint(90, 99),
            desc))[:79].encode())
    return out


def compose(rng, number, max_size, near_miss):
    """Returns (header dict, list of body lines, (first, end) of the free
    text lines, where a name may be put)."""
    sh = SHARED
    sender = rng.choice(sh["people"])
    reply = rng.random() < 0.55
    to = rng.choice(sh["people"]) if reply or rng.random() < 0.2 else "All"
    subject = ("Re: " if reply else "") + rng.choice(sh["subjects"])
    origin = address(rng)
    dest = address(rng)

    lines = [b"\x01MSGID: %s %08x" % (addr_text(origin).encode(),
                                      rng.getrandbits(32))]
    if reply:
        lines.append(b"\x01REPLY: %s %08x" % (addr_text(dest).encode(),
                                              rng.getrandbits(32)))
    if rng.random() < 0.7:
        lines.append(b"\x01PID: " + rng.choice(TEAR).encode())
    if rng.random() < 0.6:
        lines.append(b"\x01TZUTC: " + rng.choice(TZONES).encode())
    cp437 = rng.random() < 0.05
    if cp437:
        lines.append(b"\x01CHRS: CP437 2")
    elif rng.random() < 0.3:
        lines.append(rng.choice([b"\x01CHRS: LATIN-1 2", b"\x01CHRS: IBMPC 2"]))
    first = len(lines)
    if to == "All":
        lines.append(rng.choice(HELLO_ALL).encode())
    else:
        lines.append(rng.choice(HELLO).format(to.split()[0]).encode())
    lines.append(b"")

    tail = [b"", rng.choice(BYE).encode(), sender.split()[0].encode(), b"",
            b"--- " + rng.choice(TEAR).encode(),
            (b" * Origin: " + rng.choice(sh["systems"]).encode() +
             b" (" + addr_text(origin).encode() + b")")[:79]]
    seen = sorted({(rng.randint(100, 5099), rng.randint(1, 999))
                   for _ in range(rng.randint(3, 30))} |
                  {(origin[1], origin[2])})
    tail += net_node_lines(b"SEEN-BY: ", seen)
    tail += net_node_lines(b"\x01PATH: ", [(origin[1], origin[2])] +
                           [(rng.randint(100, 5099), rng.randint(1, 999))
                            for _ in range(rng.randint(0, 3))])

    target = target_size(rng, max_size)
    size = HEADER_LEN + 1 + sum(len(x) + 1 for x in lines + tail)
    listing = target > 9000 and rng.random() < 0.3
    quote = (" %s%s> " % (to[0], to.split()[-1][0])).encode() if reply else None
    while True:
        if listing and rng.random() < 0.7:
            block = file_list(rng, rng.randint(5, 25))
        elif quote and rng.random() < 0.35:
            block = [quote + ln for ln in rng.choice(sh["paragraphs"])
                     if len(ln) + len(quote) <= 79]
        else:
            block = list(rng.choice(sh["paragraphs"]))
            if cp437 and rng.random() < 0.4:
                block[-1] += b" " + rng.choice(CP437)
        block.append(b"")
        extra = sum(len(x) + 1 for x in block)
        if size + extra > target and len(lines) > first + 2:
            break
        if size + extra > max_size - 120:    # room for inserted names
            break
        lines.extend(block)
        size += extra
    end = len(lines)
    if near_miss:
        cut = rng.choice(sh["names"])[:-1]
        lines.insert(rng.randint(first, end), recase(rng, cut).encode() + b"?")
        end += 1
    lines.extend(tail)
    header = {"from": sender.encode(), "to": to.encode(),
              "subject": subject.encode(), "date": fts_date(rng),
              "words": [rng.choice([0, 0, 1, 3]), dest[2], origin[2], 0,
                        origin[1], dest[1], dest[0], origin[0], dest[3],
                        origin[3], max(0, number - rng.randint(1, 30)) if reply
                        else 0, rng.choice([0x0100] * 5 + [0x0180, 0x0000]), 0]}
    return header, lines, (first, end)


def put_names(rng, header, lines, span):
    names = SHARED["names"]
    picks = rng.sample(names, 2 if len(names) > 1 and rng.random() < 0.1 else 1)
    in_from = False
    for name in picks:
        text = recase(rng, name).encode()
        where = rng.choices(["from", "subject", "body"], [30, 20, 50])[0]
        if where == "from" and in_from:
            where = "body"
        if where == "from":
            header["from"] = text
            in_from = True
        elif where == "subject":
            form = rng.choice([b"%s", b"Re: %s", b"For %s", b"%s is back",
                               b"Has anyone heard from %s?"])
            header["subject"] = (form % text)[:SUBJ_LEN - 1]
            if text not in header["subject"]:
                header["subject"] = text
        else:
            lo, hi = span
            i = rng.randrange(lo, hi)
            words = lines[i].split(b" ") if lines[i] else []
            k = rng.randint(0, len(words))
            words[k:k] = [text]
            lines[i] = b" ".join(words)


def render(header, lines):
    head = (fixed_field(header["from"], FROM_LEN) +
            fixed_field(header["to"], TO_LEN) +
            fixed_field(header["subject"], SUBJ_LEN) +
            fixed_field(header["date"], DATE_LEN) +
            struct.pack("<13H", *[w & 0xFFFF for w in header["words"]]))
    assert len(head) == HEADER_LEN
    return head + b"\r".join(lines) + b"\r\0"


def make_chunk(job):
    """Writes messages LO..HI of one area; each chunk has its own random
    stream, so the output does not depend on how chunks go to workers."""
    seed, area, lo, hi, hits, directory, max_size = job
    rng = random.Random("gumbit-bench/%d/area/%d/%d" % (seed, area, lo))
    upper = SHARED["upper"]
    hits = set(hits)
    found_list, sizes, redo = [], [], 0
    for number in range(lo, hi + 1):
        wanted = number in hits
        for _ in range(200):
            header, lines, span = compose(rng, number, max_size,
                                          not wanted and rng.random() < 0.05)
            if wanted:
                put_names(rng, header, lines, span)
            data = render(header, lines)
            found = first_listed(data.upper(), upper)
            if (found is not None) == wanted:
                break
            redo += 1
        else:
            raise RuntimeError("area %d message %d: no clean message after "
                               "200 tries" % (area, number))
        with open(os.path.join(directory, "%d.MSG" % number), "wb") as f:
            f.write(data)
        sizes.append(len(data))
        if found is not None:
            found_list.append((number, found.decode()))
    return area, lo, found_list, sizes, redo


# ---------------------------------------------------------------------------

def main(argv=None):
    ap = argparse.ArgumentParser(
        description="Builds a synthetic FidoNet *.MSG message base for "
        "timing gumbit.")
    ap.add_argument("outdir")
    ap.add_argument("--areas", type=int, default=20,
                    help="area directories, 1..%d (default 20)" % MAX_AREAS)
    ap.add_argument("--messages", type=int, default=100000,
                    help="messages in all, spread evenly over the areas "
                    "(default 100000)")
    ap.add_argument("--names", type=int, default=256,
                    help="listed names, 0..%d (default 256)" % MAX_NAMES)
    ap.add_argument("--hit-rate", type=float, default=0.02,
                    help="share of messages that get a listed name "
                    "(default 0.02)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-size", type=int, default=60000,
                    help="largest file in bytes (default 60000)")
    ap.add_argument("--jobs", type=int, default=0,
                    help="worker processes (default: one per CPU)")
    ap.add_argument("--force", action="store_true",
                    help="replace OUTDIR/areas when it exists")
    ap.add_argument("--new", type=int, default=0,
                    help="with --new-hit-every: the last K messages of each "
                    "area are the new ones")
    ap.add_argument("--new-hit-every", type=int, default=0,
                    help="of the new messages, exactly one in every E-th "
                    "area holds a listed name, none elsewhere")
    a = ap.parse_args(argv)

    if not 1 <= a.areas <= MAX_AREAS:
        ap.error("--areas must be 1..%d" % MAX_AREAS)
    if a.messages < a.areas:
        ap.error("--messages must be at least --areas")
    if -(-a.messages // a.areas) > MAX_NUMBER:
        ap.error("more than %d messages per area" % MAX_NUMBER)
    if not 0 <= a.names <= MAX_NAMES:
        ap.error("--names must be 0..%d" % MAX_NAMES)
    if not 0.0 <= a.hit_rate <= 1.0:
        ap.error("--hit-rate must be 0..1")
    if a.names == 0 and a.hit_rate > 0:
        ap.error("--hit-rate above 0 needs at least one name")
    if a.max_size < 1024:
        ap.error("--max-size must be at least 1024")
    if (a.new > 0) != (a.new_hit_every > 0) or a.new < 0 or a.new_hit_every < 0:
        ap.error("--new and --new-hit-every go together, both above 0")
    if a.new > a.messages // a.areas:
        ap.error("--new must be at most the messages of an area")
    if a.new_hit_every and a.names == 0:
        ap.error("--new-hit-every needs at least one name")

    areas_dir = os.path.join(a.outdir, "areas")
    if os.path.exists(areas_dir):
        if not a.force:
            ap.error("%s exists (use --force to replace it)" % areas_dir)
        shutil.rmtree(areas_dir)

    shared = build_shared(a.seed, a.names)
    per_area = [a.messages // a.areas + (1 if i < a.messages % a.areas else 0)
                for i in range(a.areas)]
    starts = [sum(per_area[:i]) for i in range(a.areas)]
    hit_count = int(round(a.hit_rate * a.messages))
    picked = random.Random("gumbit-bench/%d/hits" % a.seed).sample(
        range(a.messages), hit_count)
    hits = [set() for _ in range(a.areas)]
    for k in picked:
        i = bisect.bisect_right(starts, k) - 1
        hits[i].add(k - starts[i] + 1)
    if a.new_hit_every:
        rng = random.Random("gumbit-bench/%d/new-hits" % a.seed)
        for i in range(a.areas):
            first_new = per_area[i] - a.new + 1
            hits[i] = set(n for n in hits[i] if n < first_new)
            if (i + 1) % a.new_hit_every == 0:
                hits[i].add(rng.randint(first_new, per_area[i]))

    jobs = []
    for i in range(a.areas):
        directory = os.path.join(areas_dir, "AREA_%d" % (i + 1))
        os.makedirs(directory)
        for lo in range(1, per_area[i] + 1, CHUNK):
            hi = min(per_area[i], lo + CHUNK - 1)
            jobs.append((a.seed, i + 1, lo, hi,
                         sorted(n for n in hits[i] if lo <= n <= hi),
                         directory, a.max_size))
    workers = max(1, min(a.jobs or os.cpu_count() or 1, len(jobs)))
    if workers == 1:
        set_shared(shared)
        results = [make_chunk(j) for j in jobs]
    else:
        ctx = multiprocessing.get_context("fork")
        with ctx.Pool(workers, set_shared, (shared,)) as pool:
            results = pool.map(make_chunk, jobs, chunksize=1)
    results.sort(key=lambda r: (r[0], r[1]))

    with open(os.path.join(a.outdir, "names.txt"), "wb") as f:
        f.write(b"".join(n.encode() + b"\n" for n in shared["names"]))
    with open(os.path.join(a.outdir, "Gumbit.Ctl"), "wb") as f:
        f.write(b"Gumbits\r\n")
        f.write(b"".join(n.encode() + b"\r\n" for n in shared["names"]))
        f.write(b"Areas\r\n")
        f.write(b"".join(b"areas/AREA_%d/\r\n" % (i + 1)
                         for i in range(a.areas)))
    sizes, redo, hit_total = [], 0, 0
    with open(os.path.join(a.outdir, "expected_hits.txt"), "w") as f:
        for area, _, found_list, chunk_sizes, chunk_redo in results:
            sizes += chunk_sizes
            redo += chunk_redo
            for number, name in found_list:
                f.write("areas/AREA_%d/%d.MSG\t%s\n" % (area, number, name))
                hit_total += 1
    sizes.sort()

    def pct(p):
        return sizes[min(len(sizes) - 1, int(p / 100.0 * len(sizes)))]

    summary = {
        "areas": a.areas, "messages": a.messages, "names": a.names,
        "hit_rate": a.hit_rate, "seed": a.seed, "max_size": a.max_size,
        "files": len(sizes), "bytes": sum(sizes), "hits": hit_total,
        "regenerated": redo,
        "size_min": sizes[0], "size_max": sizes[-1],
        "size_mean": round(sum(sizes) / len(sizes), 1),
        "size_percentiles": {str(p): pct(p)
                             for p in (5, 25, 50, 75, 90, 95, 99, 99.9)},
        "share_500_to_4096": round(sum(1 for s in sizes if 500 <= s <= 4096) /
                                   len(sizes), 4),
        "files_over_32767": sum(1 for s in sizes if s > 32767),
    }
    if a.new_hit_every:
        summary["new"] = a.new
        summary["new_hit_every"] = a.new_hit_every
    with open(os.path.join(a.outdir, "corpus.json"), "w") as f:
        json.dump(summary, f, indent=2, sort_keys=True)
        f.write("\n")
    print("%d files, %d bytes, %d hits in %s" % (
        len(sizes), sum(sizes), hit_total, a.outdir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
