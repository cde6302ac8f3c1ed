#!/bin/sh
# End-to-end: a real tosser (Debian's crashmail) writes the message areas,
# gumbit cleans them.  crashwrite builds one packet per message, crashmail
# tosses them into three *.MSG areas, and gumbit runs on two copies of those
# areas, once searching whole messages and once with HEADER (first 144 bytes).
# What should go is worked out here independently with grep.
#   usage: crashmail_toss_test.sh path/to/gumbit   (exit 0 pass, 1 fail, 77 skip)
set -u
bin=${1:?usage: crashmail_toss_test.sh path/to/gumbit}
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
if ! command -v crashmail >/dev/null 2>&1 || ! command -v crashwrite >/dev/null 2>&1; then
  echo "SKIPPED: crashmail_toss_test (package crashmail not installed)"
  exit 77
fi
[ -x "$bin" ] || { echo "FAIL: no gumbit binary at $bin"; exit 1; }
export LC_ALL=C
T=$(mktemp -d) || exit 1
trap 'rm -rf "$T"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

AREAS="general chat tech"
NAMES='Bob Dunce
Robert Dunce
Alice Smith'
# area|from|to|subject|body|hit whole|hit in header.  Senders are unique, so
# they identify the messages after tossing.  Bodies start at byte 190, so a
# name only in the body is beyond the 144 header bytes.
MESSAGES='general|John Doe|All|Hello all|Nothing to see here.|n|n
general|bob dunce|All|Lunch?|Anyone up for lunch?|y|y
general|Carol White|All|news about alice smith|The subject names her.|y|y
general|Dave Green|All|Weekend|I met ROBERT DUNCE yesterday.\nHe says hi.|y|n
chat|Eve Black|All|Near misses|Bob  Dunce, Bob Dunc and Alice\nSmith are not listed.|n|n
chat|Frank Blue|All|Two names|alice smith and bob dunce were both here.|y|n
chat|Grace Red|All|Plain|Just chatting.|n|n
tech|Heidi Gray|All|Modem help|My modem is broken.|n|n
tech|Ivan Brown|Bob Dunce|Re: Modem help|Try the other cable.|y|y
tech|Judy Stone|All|Re: Modem help|Long body line that pushes the name far out: robert dunce|y|n'

# --- crashmail: settings, packets, toss -------------------------------------
cm=$T/crashmail
mkdir -p "$cm/pkt" "$cm/in" "$cm/out" "$cm/tmp" "$T/toss/bad" || exit 1
{
  printf 'SYSOP "Test Sysop"\nLOGFILE "%s/crashmail.log"\nLOGLEVEL 3\n' "$cm"
  printf 'DUPEFILE "%s/dupes" 200\nDUPEMODE IGNORE\n' "$cm"
  printf 'INBOUND "%s/in"\nOUTBOUND "%s/out"\nPACKETDIR "%s/out"\n' "$cm" "$cm" "$cm"
  printf 'TEMPDIR "%s/tmp"\nCREATEPKTDIR "%s/tmp"\nSTATSFILE "%s/stats"\n' "$cm" "$cm" "$cm"
  printf 'AKA 2:200/1.0\nAREA "BAD" 2:200/1.0 MSG "%s/toss/bad"\n' "$T"
  for a in $AREAS; do
    mkdir -p "$T/toss/$a"
    printf 'AREA "%s" 2:200/1.0 MSG "%s/toss/%s"\n' "$(echo "$a" | tr a-z A-Z)" "$T" "$a"
  done
} >"$cm/crashmail.prefs"

n=0
printf '%s\n' "$MESSAGES" | while IFS='|' read -r area from to subj body _; do
  n=$((n + 1))
  printf '%b\n' "$body" >"$cm/body$n.txt"
  crashwrite DIR "$cm/pkt" FROMNAME "$from" FROMADDR 2:200/2 TONAME "$to" \
    SUBJECT "$subj" AREA "$(echo "$area" | tr a-z A-Z)" TEXT "$cm/body$n.txt" \
    >>"$cm/write.out" 2>&1 || { echo "FAIL: crashwrite failed for $from"; exit 1; }
done || exit 1
crashmail SETTINGS "$cm/crashmail.prefs" TOSSDIR "$cm/pkt" NOSECURITY >"$cm/toss.out" 2>&1 ||
  { cat "$cm/toss.out"; echo "FAIL: crashmail toss failed"; exit 1; }

# Every message must have landed in its own area, none in BAD.
sender() { head -c 36 "$1" | tr '\000' '\n' | sed -n 1p; }
for a in $AREAS bad; do
  for f in "$T/toss/$a"/*.msg; do [ -f "$f" ] && printf '%s|%s\n' "$a" "$(sender "$f")"; done
done | sort >"$T/tossed"
printf '%s\n' "$MESSAGES" | cut -d'|' -f1,2 | sort >"$T/written"
cmp -s "$T/tossed" "$T/written" || {
  echo "FAIL: crashmail did not toss the messages as written (area|sender):"
  diff "$T/written" "$T/tossed"; cat "$cm/toss.out"; exit 1; }

# --- one gumbit run on a fresh copy of the tossed areas ---------------------
# hit FILE MODE: does FILE mention a listed name (MODE header: first 144 bytes)?
hit() {
  if [ "$2" = header ]; then head -c 144 "$1"; else cat "$1"; fi |
    grep -q -a -i -F -e "$NAMES"
}
# first_name FILE MODE: the first listed name, in list order, that FILE holds.
first_name() {
  printf '%s\n' "$NAMES" | while IFS= read -r nm; do
    if [ "$2" = header ]; then head -c 144 "$1"; else cat "$1"; fi |
      grep -q -a -i -F -e "$nm" && { echo "$nm" | tr a-z A-Z; break; }
  done
}

run_case() { # MODE (whole|header) ARGS...
  mode=$1; shift
  d=$T/$mode
  mkdir -p "$d" && cp -R "$T/toss/." "$d/areas" || exit 1
  {
    printf 'Gumbits\r\n'
    printf '%s\n' "$NAMES" | sed 's/$/\r/'
    printf 'Areas\r\n'
    for a in $AREAS; do printf '%s/areas/%s/\r\n' "$d" "$a"; done
  } >"$d/Gumbit.Ctl"

  # Expected outcome, worked out before the run.
  : >"$d/expect.reports"; : >"$d/expect.hits"; killed=0; col=6; [ "$mode" = header ] && col=7
  for a in $AREAS; do
    : >"$d/keep.$a"
    for f in "$d/areas/$a"/*.msg; do
      b=${f##*/}
      if hit "$f" "$mode"; then
        killed=$((killed + 1))
        # The sender is the first 36 bytes up to their first NUL, upper-cased,
        # control codes dropped; the console shows byte 255 as a blank.
        # crashmail leaves stray bytes after the name's NUL: none may show.
        from=$(sender "$f" | tr -d '\001-\037' | tr 'a-z\377' 'A-Z ')
        printf '  Message From: %s Containing %s\n    Deleted %s/areas/%s/%s\n' \
          "$from" "$(first_name "$f" "$mode")" "$d" "$a" "$b" >>"$d/expect.reports"
        sender "$f" >>"$d/expect.hits"
      else
        echo "$b" >>"$d/keep.$a"
      fi
    done
  done
  # The grep verdicts must agree with the table, or the fixture itself is off.
  sort "$d/expect.hits" >"$d/expect.hits.s"
  printf '%s\n' "$MESSAGES" | awk -F'|' -v c=$col '$c == "y" { print $2 }' | sort >"$d/table.hits"
  cmp -s "$d/expect.hits.s" "$d/table.hits" || {
    echo "FAIL: [$mode] fixture: grep finds other hits than the table says:"
    diff "$d/table.hits" "$d/expect.hits.s"; exit 1; }

  (cd "$d" && timeout 60 "$bin" "$@" </dev/null >out.raw 2>err.txt)
  rc=$?
  tr -d '\r' <"$d/out.raw" >"$d/out.txt"
  [ "$rc" -eq 0 ] || fail "[$mode] exit code $rc, expected 0 (stderr: $(cat "$d/err.txt"))"

  for a in $AREAS; do
    grep -q -x -F "  ...Searching Directory $d/areas/$a/ for GumBits..." "$d/out.txt" ||
      fail "[$mode] console lacks the progress line of area $a"
    (cd "$d/areas/$a" && ls | grep -i '\.msg$' | sort) >"$d/left.$a"
    sort "$d/keep.$a" -o "$d/keep.$a"
    cmp -s "$d/keep.$a" "$d/left.$a" ||
      fail "[$mode] area $a: files left differ (< expected, > found): $(diff "$d/keep.$a" "$d/left.$a" | grep '^[<>]' | tr '\n' ' ')"
  done

  got=$(grep -c '^  Message From: ' "$d/out.txt")
  [ "$got" -eq "$killed" ] || fail "[$mode] $got report lines, expected $killed"
  while IFS= read -r line; do
    grep -q -x -F -e "$line" "$d/out.txt" || fail "[$mode] console lacks the line: '$line'"
  done <"$d/expect.reports"
  grep -q -x -F "Killed $killed Messages from GumBits" "$d/out.txt" ||
    fail "[$mode] console lacks 'Killed $killed Messages from GumBits'"
  # Console lines end in LF CR.
  tr '\n\r' '\001\002' <"$d/out.raw" |
    grep -q -F "$(printf 'Killed %s Messages from GumBits\001\002' "$killed")" ||
    fail "[$mode] the Killed line does not end in LF CR"

  # GumBit.Dat: one 62-byte record per area line plus the trailing empty entry;
  # each area's record holds its path and its highest number less its removals.
  dat=$d/GumBit.Dat
  if [ ! -f "$dat" ]; then fail "[$mode] GumBit.Dat missing"; return; fi
  size=$(wc -c <"$dat" | tr -d ' ')
  [ $((size % 62)) -eq 0 ] || fail "[$mode] GumBit.Dat is $size bytes, not a multiple of 62"
  set -- $AREAS
  [ "$size" -eq $((62 * ($# + 1))) ] ||
    { fail "[$mode] GumBit.Dat is $size bytes, expected $((62 * ($# + 1)))"; return; }
  i=0
  for a in $AREAS; do
    high=$( (cd "$T/toss/$a" && ls) | sed -n 's/^\([0-9]*\)\.msg$/\1/p' | sort -n | tail -n 1)
    removed=$(grep -c -F "    Deleted $d/areas/$a/" "$d/expect.reports")
    want=$(printf '%-60s %s' "$d/areas/$a/" $((high - removed)))
    rec=$(dd if="$dat" bs=62 skip=$i count=1 2>/dev/null | od -An -v -tu1 |
          awk '{ for (k = 1; k <= NF; k++) b[n++] = $k }
               END { for (k = 0; k < 60; k++) printf "%c", b[k]
                     v = b[60] + 256 * b[61]; if (v >= 32768) v -= 65536; printf " %d", v }')
    [ "$rec" = "$want" ] || fail "[$mode] GumBit.Dat record $((i + 1)): '$rec', expected '$want'"
    i=$((i + 1))
  done
}

for mode in whole header; do
  before=$failures
  if [ $mode = header ]; then run_case header hEaDeR; else run_case whole; fi
  [ "$failures" -eq "$before" ] || { echo "--- console output of the $mode run:"; cat "$T/$mode/out.txt"; }
done
if [ "$failures" -ne 0 ]; then
  echo "crashmail_toss_test: FAILED"; exit 1
fi
echo "crashmail_toss_test: passed"
