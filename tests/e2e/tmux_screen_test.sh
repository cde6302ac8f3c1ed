#!/bin/sh
# Screen check in a real terminal: runs gumbit inside a detached tmux session
# of 80 x 25, then reads back what the pane shows and where the cursor stands,
# and compares both with the layout the program must produce.
#
#   tests/e2e/tmux_screen_test.sh BINARY
#
# Exit 0 when every case passes, 1 on any failure, 77 (skipped) without tmux.
set -u
LC_ALL=C
export LC_ALL

if [ $# -ne 1 ]; then
  echo "usage: $0 BINARY" >&2
  exit 2
fi
case $1 in
  /*) bin=$1 ;;
  *) bin=$(pwd)/$1 ;;
esac
if [ ! -x "$bin" ]; then
  echo "FAIL: $bin is not an executable" >&2
  exit 1
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIPPED: tmux is not installed (apt-get install tmux)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-tmux.XXXXXX")
sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# No status line, so the pane is the whole 80 x 25 window.
printf 'set -g status off\nset -g history-limit 200\n' >"$work/tmux.conf"

passes=0
failures=0
fail() {
  echo "FAIL [$case_name]: $*"
  case_ok=0
}

banner="Quillamy's GumBit III, Grand Son of GumBit."

# --- fixtures --------------------------------------------------------------

# field TEXT WIDTH: TEXT padded with NUL bytes to WIDTH bytes.
field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}

# make_msg FILE SENDER SUBJECT BODY: an FTS-0001 stored message: the 190-byte
# header (sender, recipient, subject, date, 13 zero words), then the body
# with CR line ends, then the closing NUL.
make_msg() {
  {
    field "$2" 36
    field "All" 36
    field "$3" 72
    field "22 Dec 26  12:00:00" 20
    head -c 26 /dev/zero
    printf '\001MSGID: 1:234/5 0000abcd\r%s\r\r--- \r * Origin: test (1:234/5)\r' "$4"
    head -c 1 /dev/zero
  } >"$1"
}

# make_ctl DIR LINE...: Gumbit.Ctl in DIR from the given lines, CR LF ends.
make_ctl() {
  dir=$1
  shift
  : >"$dir/Gumbit.Ctl"
  for line in "$@"; do
    printf '%s\r\n' "$line" >>"$dir/Gumbit.Ctl"
  done
}

# --- running one case in the pane ---------------------------------------------

# start_session NAME SCRIPT: a detached 80 x 25 session NAME running SCRIPT
# under /bin/sh; false, the case failed, when tmux could not start it.
start_session() {
  if ! tm -f "$work/tmux.conf" new-session -d -s "$1" -x 80 -y 25 \
       "/bin/sh '$2'"; then
    fail "tmux could not start a session"
    return 1
  fi
}

# run_case NAME BOARD REDIRECT [WORDS...]: runs the program in BOARD inside a
# fresh 80 x 25 session. The pane is filled with junk first, so a screen that
# was not cleared shows it. With REDIRECT "file", standard output goes to
# BOARD/../stdout.bin while the program still has the pane as its terminal.
# Leaves the pane in $work/NAME.pane, the cursor in $work/NAME.cursor and the
# exit code in $work/NAME.rc.
run_case() {
  case_name=$1
  board=$2
  redirect=$3
  shift 3
  script=$work/$case_name.sh
  {
    echo '#!/bin/sh'
    echo 'i=1; while [ $i -le 40 ]; do echo "JUNK LINE $i JUNK"; i=$((i + 1)); done'
    printf 'cd "%s" || exit 1\n' "$board"
    if [ "$redirect" = file ]; then
      printf '"%s" %s >"%s"\n' "$bin" "$*" "$work/$case_name.stdout"
    else
      printf '"%s" %s\n' "$bin" "$*"
    fi
    printf 'echo $? >"%s.tmp"; mv "%s.tmp" "%s"\n' \
      "$work/$case_name.rc" "$work/$case_name.rc" "$work/$case_name.rc"
    # Keep the pane (and the program's last screen) until it has been read.
    echo 'exec sleep 60'
  } >"$script"
  start_session "$case_name" "$script" || return
  size=$(tm display -p -t "$case_name" '#{pane_width}x#{pane_height}')
  if [ "$size" != 80x25 ]; then
    fail "pane is $size, not 80x25"
  fi
  waited=0
  while [ ! -f "$work/$case_name.rc" ] && [ $waited -lt 200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ ! -f "$work/$case_name.rc" ]; then
    fail "the program did not end within 20 seconds"
  fi
  # tmux may still be taking in the last bytes the program wrote: read the
  # pane until two readings 0.1 s apart agree (at most 3 s).
  : >"$work/$case_name.last"
  tries=0
  while :; do
    sleep 0.1
    tm capture-pane -p -t "$case_name" >"$work/$case_name.pane"
    tm display -p -t "$case_name" '#{cursor_x} #{cursor_y}' >"$work/$case_name.cursor"
    cat "$work/$case_name.pane" "$work/$case_name.cursor" >"$work/$case_name.now"
    if cmp -s "$work/$case_name.now" "$work/$case_name.last" || [ $tries -ge 30 ]; then
      break
    fi
    mv "$work/$case_name.now" "$work/$case_name.last"
    tries=$((tries + 1))
  done
  tm kill-session -t "$case_name" >/dev/null 2>&1
}

# check_screen NAME EXPECTED: EXPECTED holds lines "ROW = TEXT" (the row
# reads exactly TEXT) or "ROW r REGEX" (the row matches the extended regular
# expression); every row not named must be empty. Rows count from 1.
check_screen() {
  pane=$work/$1.pane
  rows=$(wc -l <"$pane")
  if [ "$rows" -ne 25 ]; then
    fail "captured $rows rows instead of 25"
  fi
  wrong=0
  row=1
  while [ $row -le 25 ]; do
    got=$(sed -n "${row}p" "$pane")
    want=$(printf '%s\n' "$2" | sed -n "s/^$row \([=r]\) \(.*\)\$/\1\2/p")
    problem=
    case $want in
      "")
        [ -z "$got" ] || problem="should be empty, shows '$got'" ;;
      =*)
        [ "$got" = "${want#=}" ] || problem="shows '$got', expected '${want#=}'" ;;
      r*)
        printf '%s\n' "$got" | grep -Eq -- "${want#r}" ||
          problem="shows '$got', expected to match /${want#r}/" ;;
    esac
    if [ -n "$problem" ]; then
      wrong=$((wrong + 1))
      # The pane is printed whole at the end of the case; name a few rows.
      if [ $wrong -le 3 ]; then
        fail "row $row $problem"
      fi
    fi
    row=$((row + 1))
  done
  if [ $wrong -gt 3 ]; then
    fail "$((wrong - 3)) more rows differ"
  fi
  if grep -q JUNK "$pane"; then
    fail "the screen was not cleared (junk from before the run is still shown)"
  fi
}

# check_cursor NAME X Y: tmux counts from 0, so row N of the layout is Y = N-1.
check_cursor() {
  got=$(cat "$work/$1.cursor")
  [ "$got" = "$2 $3" ] ||
    fail "cursor at x,y $got, expected $2 $3 (row $(($3 + 1)), column $(($2 + 1)))"
}

check_rc() {
  got=$(cat "$work/$1.rc" 2>/dev/null)
  [ "$got" = "$2" ] || fail "exit code '$got', expected $2"
}

begin() { case_name=$1; case_ok=1; }
end_case() {
  if [ $case_ok -eq 1 ]; then
    echo "ok   [$case_name]"
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "---- pane of [$case_name] (cursor $(cat "$work/$case_name.cursor" 2>/dev/null)):"
    sed 's/^/    |/' "$work/$case_name.pane" 2>/dev/null
  fi
}

# Number texts as the program prints them: a blank or a minus sign, then digits
# with an optional point, or the exponent form.
num='-?[0-9]*\.?[0-9]+(E[-+][0-9]+)?'

help_screen='2 = '"$banner"'
4 = Couldn'"'"'t find GUMBIT.CTL file, Son of Gumbit must have a GUMBIT.CTL file
7 =     GUMBIT.CTL file to be set up as follows:
10 = Gumbits      <---Tells Son of GumBit that GumBits are to follow
11 = Bob Dunce    <---As many GumBits as you want to list (256 max)
12 = Robert Dunce
13 = Areas        <---Areas to look in are to follow (256 max)
14 = F:\QUILLAMY\
15 = F:\General\'

# --- 1. help path: no control file --------------------------------------------
# The line on standard error (the pane here too) comes after the cursor is
# placed, on row 16 below the help screen; the shell's cursor goes below it.
help_note='
16 r ^gumbit: /.*/b[15]: no control file Gumbit\.Ctl here$'
begin help_path
mkdir "$work/b1"
run_case help_path "$work/b1" tty
check_screen help_path "$help_screen$help_note"
check_cursor help_path 0 16
check_rc help_path 2
[ -z "$(ls -A "$work/b1")" ] || fail "files appeared in the board: $(ls -A "$work/b1")"
end_case

# --- 2. one area, holding no message ------------------------------------------
begin one_empty_area
mkdir -p "$work/b2/area"
make_ctl "$work/b2" Gumbits "Bert Grumble" Areas "area/"
run_case one_empty_area "$work/b2" tty
check_screen one_empty_area '2 = '"$banner"'
4 =   ...Searching Directory area/ for GumBits...
6 r ^Searched 0 Messages in 1 Directories in '"$num"' Seconds$'
check_cursor one_empty_area 0 5
check_rc one_empty_area 0
end_case

# --- 3. reports ---------------------------------------------------------------
# Two of three messages mention a listed name (one in the sender, one in the
# body in lower case); the reports come in message-number order.
begin reports
mkdir -p "$work/b3/mail"
make_ctl "$work/b3" Gumbits "Bert Grumble" "Vera Spamwell" Areas 'mail\'
make_msg "$work/b3/mail/1.MSG" "Bert Grumble" "Hello" "Just saying hello."
make_msg "$work/b3/mail/2.MSG" "Anne Walker" "Meeting" "See you on Saturday."
make_msg "$work/b3/mail/3.MSG" "Tom Ridley" "Money" "I got this from vera spamwell."
run_case reports "$work/b3" tty
r1='  Message From: BERT GRUMBLE Containing BERT GRUMBLE#    Deleted mail\\1\.MSG'
r3='  Message From: TOM RIDLEY Containing VERA SPAMWELL#    Deleted mail\\3\.MSG'
check_screen reports '2 = '"$banner"'
4 =   ...Searching Directory mail\ for GumBits...
5 r ^[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$
6 =   Message From: BERT GRUMBLE Containing BERT GRUMBLE
7 =     Deleted mail\1.MSG
8 =   Message From: TOM RIDLEY Containing VERA SPAMWELL
9 =     Deleted mail\3.MSG
11 r ^Searched 3 Messages in 1 Directories in '"$num"' Seconds$
12 r ^For An Average Search time of '"$num"' Seconds/Message$
14 = Killed 2 Messages from GumBits'
# Each report names its own file, and the two reports are different messages.
pane=$work/reports.pane
pair1="$(sed -n 6p "$pane")#$(sed -n 7p "$pane")"
pair2="$(sed -n 8p "$pane")#$(sed -n 9p "$pane")"
for pair in "$pair1" "$pair2"; do
  printf '%s\n' "$pair" | grep -Eqx -- "($r1)|($r3)" ||
    fail "report and deleted line do not belong together: '$pair'"
done
[ "$pair1" != "$pair2" ] || fail "the same report was shown twice"
# The program's own count of screen lines runs behind the rows the reports
# use; the cursor goes to row 10, the blank row above the statistics.
check_cursor reports 0 9
check_rc reports 0
left=$(cd "$work/b3/mail" && ls)
[ "$left" = 2.MSG ] || fail "messages left in the area: $left (expected 2.MSG)"
end_case

# --- 4. more counted lines than rows: the cursor stops at row 25 ---------------
# Eleven areas without new messages count 25 lines; the screen has scrolled
# by two rows and the cursor goes to row 25, below the statistics line.
begin eleven_areas
mkdir -p "$work/b4"
set -- Gumbits "Bert Grumble" Areas
for i in 01 02 03 04 05 06 07 08 09 10 11; do
  mkdir "$work/b4/a$i"
  set -- "$@" "a$i/"
done
make_ctl "$work/b4" "$@"
run_case eleven_areas "$work/b4" tty
expected=''
row=2
for i in 01 02 03 04 05 06 07 08 09 10 11; do
  expected="$expected$row =   ...Searching Directory a$i/ for GumBits...
"
  row=$((row + 2))
done
expected="${expected}24 r ^Searched 0 Messages in 11 Directories in $num Seconds\$"
check_screen eleven_areas "$expected"
check_cursor eleven_areas 0 24
check_rc eleven_areas 0
end_case

# --- 5. standard output redirected to a file -----------------------------------
# The file gets the text alone; clearing and the cursor placement still act on
# the terminal, so the pane is blank and the cursor where it would be.
esc=$(printf '\033')
check_no_escape() {
  f=$work/$1.stdout
  if [ ! -s "$f" ]; then
    fail "redirected standard output is empty"
  elif grep -q "$esc" "$f"; then
    fail "redirected standard output holds ESC bytes: $(od -c "$f" | grep -m1 033)"
  fi
}
blank_screen=''

begin redirected_area
run_case redirected_area "$work/b2" file
check_screen redirected_area "$blank_screen"
check_cursor redirected_area 0 5
check_rc redirected_area 0
check_no_escape redirected_area
out=$work/redirected_area.stdout
# LF CR line breaks, exactly as on the screen.
printf '\n\r%s\n\r' "$banner" >"$work/expected_start"
head -c "$(wc -c <"$work/expected_start")" "$out" | cmp -s - "$work/expected_start" ||
  fail "redirected output does not begin with LF CR, the banner, LF CR"
tr -d '\r' <"$out" | grep -Eq "^Searched 0 Messages in 1 Directories in $num Seconds\$" ||
  fail "redirected output lacks the statistics line"
end_case

begin redirected_help
mkdir "$work/b5"
run_case redirected_help "$work/b5" file
check_screen redirected_help "$help_note"
check_cursor redirected_help 0 16
check_rc redirected_help 2
check_no_escape redirected_help
bells=$(tr -cd '\007' <"$work/redirected_help.stdout" | wc -c)
[ "$bells" -eq 2 ] || fail "redirected help output holds $bells bells, expected 2"
end_case

# --- 6. a refused command line: no screen control at all ----------------------
# The junk printed before the run stays on the screen (nothing was cleared),
# the refusal line comes below it, and the board is left as it was.
begin refused
mkdir -p "$work/b6/area"
make_ctl "$work/b6" Gumbits "Bert Grumble" Areas "area/"
make_msg "$work/b6/area/1.MSG" "Bert Grumble" "Hello" "Hi."
run_case refused "$work/b6" tty --dry-run
pane=$work/refused.pane
grep -q 'JUNK LINE 40 JUNK' "$pane" || fail "the screen was cleared"
grep -q '^gumbit: --dry-run: not an option' "$pane" ||
  fail "no refusal line on the screen"
check_rc refused 2
[ "$(ls "$work/b6")" = "$(printf 'Gumbit.Ctl\narea')" ] ||
  fail "files appeared in the board: $(ls "$work/b6")"
[ -f "$work/b6/area/1.MSG" ] || fail "the message was deleted"
end_case

# --- 7. the key wait after a stop -------------------------------------------
# A stop at the terminal waits for one key. Whatever ends the wait (a plain
# key, Ctrl-C, a function key sending ESC O P, SIGTERM or SIGHUP from
# outside, or a stop and continue from outside), the program ends with code
# 1, the terminal has the settings it had before, and nothing typed is left
# over for the shell to read. A key typed before the prompt appears is
# discarded: it neither ends the wait nor stays for the shell.
mkdir -p "$work/b7/a"
: >"$work/b7/a/32768.MSG"
make_ctl "$work/b7" Gumbits "Bert Grumble" Areas "a/"

# wait_case NAME ACTION: runs the stopping board in a fresh pane; once the
# program waits for the key (its terminal is out of line mode), does
# ACTION; then compares `stty -a` before and after the run and reads what
# input is left. With ACTION "typeahead" a key is typed before the program
# starts, and the wait must still be on a second after it began.
wait_case() {
  case_name=$1
  action=$2
  d=$work/$case_name
  mkdir "$d"
  {
    echo '#!/bin/sh'
    printf 'cd "%s" || exit 1\n' "$work/b7"
    printf 'stty -a >"%s/before"\n' "$d"
    if [ "$action" = typeahead ]; then
      printf 'while [ ! -f "%s/typed" ]; do sleep 0.1; done\n' "$d"
    fi
    if [ "$action" = stop ]; then
      printf 'python3 "%s" "%s/pid" "%s"\n' "$work/job.py" "$d" "$bin"
    else
      printf 'sh -c '\''echo $$ >"%s/pid"; exec "%s"'\''\n' "$d" "$bin"
    fi
    printf 'echo $? >"%s/rc"\n' "$d"
    printf 'stty -a >"%s/after"\n' "$d"
    # Whatever is still queued would be read by the shell.
    printf 'stty -icanon min 0 time 5; dd bs=256 count=1 2>/dev/null >"%s/left"\n' "$d"
    printf 'touch "%s/done"\n' "$d"
    echo 'exec sleep 60'
  } >"$d/run.sh"
  start_session "$case_name" "$d/run.sh" || return
  tty=$(tm display -p -t "$case_name" '#{pane_tty}')
  if [ "$action" = typeahead ]; then
    tm send-keys -t "$case_name" -l z
    sleep 0.3
    touch "$d/typed"
  fi
  waited=0
  until [ -s "$d/pid" ] && stty -a -F "$tty" 2>/dev/null | grep -q -- '-icanon'; do
    sleep 0.1
    waited=$((waited + 1))
    if [ $waited -ge 100 ]; then
      fail "the program never waited for a key"
      tm capture-pane -p -t "$case_name" >"$work/$case_name.pane"
      tm kill-session -t "$case_name" >/dev/null 2>&1
      return
    fi
  done
  pid=$(cat "$d/pid")
  tm capture-pane -p -t "$case_name" >"$work/$case_name.pane"
  grep -q 'Hit any key to return to system' "$work/$case_name.pane" ||
    fail "no key prompt on the screen"
  case $action in
    key) tm send-keys -t "$case_name" -l x ;;
    typeahead)
      # Past the pause before the wait: a key left queued would have ended
      # it by now.
      sleep 1
      if [ -f "$d/rc" ] || ! kill -0 "$pid" 2>/dev/null; then
        fail "the key typed before the prompt ended the wait"
      fi
      tm send-keys -t "$case_name" -l x ;;
    ctrl-c) tm send-keys -t "$case_name" C-c ;;
    f1) tm send-keys -t "$case_name" -H 1b 4f 50 ;;
    term) kill -TERM "$pid" ;;
    hup) kill -HUP "$pid" ;;
    stop)
      kill -TSTP "$pid"
      sleep 0.5
      state=$(ps -o stat= -p "$pid" 2>/dev/null)
      case $state in
        T*) ;;
        *) fail "the program did not stop on SIGTSTP (state '$state')" ;;
      esac
      stty -a -F "$tty" >"$d/stopped"
      cmp -s "$d/before" "$d/stopped" ||
        fail "while stopped the terminal keeps the key wait's settings"
      kill -CONT "$pid"
      waited=0
      until stty -a -F "$tty" | grep -q -- '-icanon' || [ $waited -ge 50 ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
      tm send-keys -t "$case_name" -l y ;;
  esac
  waited=0
  while [ ! -f "$d/done" ] && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  tm capture-pane -p -t "$case_name" >"$work/$case_name.pane"
  echo "$(tm display -p -t "$case_name" '#{cursor_x} #{cursor_y}')" >"$work/$case_name.cursor"
  tm kill-session -t "$case_name" >/dev/null 2>&1
  if [ ! -f "$d/done" ]; then
    fail "the program did not end after '$action'"
    return
  fi
  got=$(cat "$d/rc")
  [ "$got" = 1 ] || fail "exit code '$got' after '$action', expected 1"
  cmp -s "$d/before" "$d/after" ||
    fail "terminal settings changed: $(diff "$d/before" "$d/after" | tr '\n' ' ')"
  [ ! -s "$d/left" ] ||
    fail "input left over for the shell: $(od -An -c "$d/left" | tr -s ' ')"
}

# A stop from outside needs job control: the pane's shell runs its commands
# in its own process group, which the system never stops (an orphaned
# group), so this small job-control parent runs the program in a group of
# its own in the foreground, as an interactive shell does.
cat >"$work/job.py" <<'EOF'
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    os.execv(sys.argv[2], sys.argv[2:])
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        break
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.tcsetpgrp(0, os.getpgrp())
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
EOF
actions="key typeahead ctrl-c f1 term hup"
command -v python3 >/dev/null 2>&1 && actions="$actions stop"
for action in $actions; do
  begin "key_wait_$action"
  wait_case "key_wait_$action" "$action"
  end_case
done

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
