#!/usr/bin/env bash
# Times the nightly run: GumBit.Dat already holds every area's number and a
# few new messages have arrived in each area. Compared, in rounds made side
# by side (bench/paired.py), with the listing floor of the same areas
# (bench/list_floor.cc: open and read every directory, nothing else; one
# thread, and one thread per area), warm and cold.
#
#   bench/nightly.sh [--messages N] [--areas A] [--new K] [--names K]
#                    [--seed S] [--dir DIR] [--runs N] [--cold-runs N]
#                    [--baseline BIN] [--kill-log] [--settled]
#
#   --messages N   messages in all, spread evenly over the areas (1000000)
#   --areas A      area directories (200)
#   --new K        new messages per area: the state file holds each area's
#                  highest number less K (20)
#   --names K      listed names (256)
#   --seed S       corpus seed (1)
#   --dir DIR      cache for corpora and results (/tmp/gumbit-bench)
#   --runs N       warm rounds (10), after one warm-up round
#   --cold-runs N  cold rounds (3; needs root to drop the page cache)
#   --baseline BIN another gumbit timed in the same rounds
#   --kill-log     the deleting nightly run instead (below)
#   --settled      with --kill-log: force each fresh copy to the disk (sync,
#                  outside the timing) before its run, as a board whose
#                  messages were written well before the run
#
# Every run is "gumbit NOKILL" on the corpus itself with the nightly state
# file put back before it, on all processors, "taskset -c 0" and
# "taskset -c 0,1"; each processor set must show the same screen (timings
# aside) and search areas x K messages.
#
# With --kill-log every run is "gumbit LOG" (it deletes) in a fresh real
# copy of the areas (cp -a, one area at a time side by side, outside the
# timing; GumBit.Dat the nightly state file, no GumBit.Log), on a corpus
# of its own (gen_corpus.py --new K --new-hit-every 5): of the new
# messages exactly one in every fifth area mentions a listed name, none in
# the others. The check then also wants the screen to report just those
# messages, those files gone, every deletion in GumBit.Log and the baseline
# to show the same screen. One run more of each binary is traced with
# strace (bench/sync_count.py, outside the rounds): its fsync, fdatasync,
# unlink and rename calls and the time in them are printed with the
# results, kept in DIR/nightly-<corpus>-n<K>-kill-log/. Last, the floor
# of forcing as many directories as the run deleted from, one deletion in
# each (bench/sync_floor.cc: only the last, each in turn, all in one ring,
# and one fdatasync of a file), is printed with them.
set -euo pipefail

messages=1000000 areas=200 new=20 names=256 seed=1
dir=/tmp/gumbit-bench runs=10 cold_runs=3 baseline= kill_log=0 settled=0
while [ $# -gt 0 ]; do
  case $1 in
    --messages) messages=$2; shift 2 ;;
    --areas) areas=$2; shift 2 ;;
    --new) new=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cold-runs) cold_runs=$2; shift 2 ;;
    --kill-log) kill_log=1; shift ;;
    --settled) settled=1; shift ;;
    --baseline) baseline=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "nightly.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
tag="m${messages}-a${areas}-k${names}-r0.02-s${seed}"
gen_extra=()
if [ $kill_log = 1 ]; then
  tag="$tag-new${new}e5"
  gen_extra=(--new "$new" --new-hit-every 5)
fi
corpus="$dir/corpus-$tag"
out="$dir/nightly-$tag-n$new"
[ $kill_log = 1 ] && out="$out-kill-log"
mkdir -p "$out"
export LC_ALL=C
say() { printf '%s\n' "$*" >&2; }

if [ ! -f "$corpus/corpus.json" ]; then
  say "generating $corpus"
  rm -rf "$corpus" "$corpus.tmp"
  python3 "$here/gen_corpus.py" "$corpus.tmp" --messages "$messages" \
    --areas "$areas" --names "$names" --seed "$seed" "${gen_extra[@]}" >&2
  mv "$corpus.tmp" "$corpus"
fi

floor="$dir/list_floor"
if [ ! -x "$floor" ] || [ "$here/list_floor.cc" -nt "$floor" ]; then
  c++ -O2 -Wall -Wextra -pthread -o "$floor" "$here/list_floor.cc"
fi
say "building gumbit (Release) in $repo/build/bench"
cmake -S "$repo" -B "$repo/build/bench" -DCMAKE_BUILD_TYPE=Release \
  -DGUMBIT_TESTS=OFF >/dev/null
cmake --build "$repo/build/bench" -j "$(nproc 2>/dev/null || echo 2)" \
  --target gumbit >/dev/null
gumbit="$repo/build/bench/gumbit"

# The nightly state file: each area line's record, its highest number less
# the new ones, then the empty entry's.
python3 - "$corpus" "$new" <<'PY'
import os, struct, sys
corpus, new = sys.argv[1], int(sys.argv[2])
lines = open(os.path.join(corpus, "Gumbit.Ctl"), "rb").read().split(b"\r\n")
areas = [l for l in lines[lines.index(b"Areas") + 1:] if l]
out = b""
for area in areas:
    top = max(int(n[:-4]) for n in os.listdir(os.path.join(corpus, area.decode()))
              if n.endswith(".MSG"))
    out += area[:60].ljust(60, b" ") + struct.pack("<h", top - new)
out += b" " * 60 + struct.pack("<h", 0)
open(os.path.join(corpus, "GumBit.Dat.nightly"), "wb").write(out)
PY

# With --kill-log: the new messages that mention a listed name, as the
# screen names them ("areas/AREA_<i>/<n>.MSG"), one a line, sorted.
if [ $kill_log = 1 ]; then
  python3 - "$corpus" "$new" "$out/new-hits.txt" <<'PY'
import os, sys
corpus, new, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
top = {}
hits = []
for line in open(os.path.join(corpus, "expected_hits.txt")):
    path = line.split("\t")[0]
    area, name = path.rsplit("/", 1)
    if area not in top:
        top[area] = max(int(n[:-4]) for n in os.listdir(os.path.join(corpus, area))
                        if n.endswith(".MSG"))
    if int(name[:-4]) > top[area] - new:
        hits.append(path)
open(out, "w").writelines(p + "\n" for p in sorted(hits))
PY
fi

area_dirs=()
while IFS= read -r line; do area_dirs+=("$corpus/${line%/}"); done < <(
  sed -n '/^Areas\r\{0,1\}$/,$p' "$corpus/Gumbit.Ctl" | tail -n +2 | tr -d '\r' | grep .)
restore="cp '$corpus/GumBit.Dat.nightly' '$corpus/GumBit.Dat'"
run_dir=$corpus words=(NOKILL)
if [ $kill_log = 1 ]; then
  # A fresh real copy of the areas in $work, the nightly state file, no log.
  work="$dir/nightly-work"
  restore="rm -rf '$work' && mkdir '$work' && cp '$corpus/Gumbit.Ctl' '$work/' && cp '$corpus/GumBit.Dat.nightly' '$work/GumBit.Dat' && mkdir '$work/areas' && cd '$corpus/areas' && ls | xargs -P 8 -I{} cp -a {} '$work/areas/{}'"
  if [ $settled = 1 ]; then restore="$restore && sync"; fi
  run_dir=$work words=(LOG)
fi
cores=$(nproc)
sets=("all::$cores" "one:0:1")
[ "$cores" -ge 2 ] && sets+=("two:0,1:2")

# Same screen on every processor set, and the number searched.
expected=$((areas * new))
reference=
# check_run LABEL BIN PIN...: one run, the screen in $screen
check_run() {
  local label=$1 bin=$2; shift 2
  sh -c "$restore"
  screen=$(cd "$run_dir" && "$@" "$bin" "${words[@]}" </dev/null | tr -d '\r' |
           sed '/^[0-9][0-9]-[0-9][0-9]-[0-9]\{4\} /d; s/in [0-9.E+-]* Seconds/in T Seconds/; s/time of [0-9.E+-]* Seconds/time of T Seconds/')
  grep -q "Searched $expected Messages in $areas Directories" <<<"$screen" ||
    { say "nightly.sh: $label did not search $expected messages in $areas areas"; exit 1; }
  [ $kill_log = 1 ] || return 0
  # The deleting run: the new hits reported, gone, and logged.
  local reported logged
  reported=$(sed -n 's/^    Deleted //p' <<<"$screen" | sort)
  [ "$reported" = "$(cat "$out/new-hits.txt")" ] ||
    { say "nightly.sh: $label reported $(grep -c . <<<"$reported") deletions, not the $(wc -l <"$out/new-hits.txt") new hits"; exit 1; }
  while IFS= read -r f; do
    [ ! -e "$work/$f" ] || { say "nightly.sh: $label left $f"; exit 1; }
  done <"$out/new-hits.txt"
  logged=$(tr -d '\r' <"$work/GumBit.Log" | grep -c '^    Deleted ' || true)
  [ "$logged" = "$(wc -l <"$out/new-hits.txt")" ] ||
    { say "nightly.sh: $label logged $logged deletions, not $(wc -l <"$out/new-hits.txt")"; exit 1; }
}
for set in "${sets[@]}"; do
  IFS=: read -r label cpus _ <<<"$set"
  pin=(); [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  check_run "$label" "$gumbit" "${pin[@]}"
  if [ -z "$reference" ]; then reference=$screen
  elif [ "$screen" != "$reference" ]; then say "nightly.sh: $label shows another screen"; exit 1; fi
done
say "check: every processor set searched $expected messages and showed the same screen"
if [ $kill_log = 1 ]; then
  say "check: and deleted and logged the $(wc -l <"$out/new-hits.txt") new hits"
  if [ -n "$baseline" ]; then
    check_run baseline "$baseline"
    [ "$screen" = "$reference" ] || { say "nightly.sh: the baseline shows another screen"; exit 1; }
    say "check: the baseline shows the same screen and log"
  fi
fi

can_drop=0
if [ "$cold_runs" -gt 0 ] && [ -w /proc/sys/vm/drop_caches ] &&
   sync && sh -c 'echo 3 >/proc/sys/vm/drop_caches' 2>/dev/null; then
  can_drop=1
fi
drop="sync && echo 3 >/proc/sys/vm/drop_caches"
export N_CORPUS="$corpus" N_FLOOR="$floor" N_AREAS="${area_dirs[*]}" \
  N_GUMBIT="$gumbit" N_BASE="$baseline" N_RESTORE="$restore" N_DROP="$drop" \
  N_SETS="${sets[*]}" N_RUN_DIR="$run_dir" N_WORDS="${words[*]}" N_KILL_LOG=$kill_log
python3 - "$out" "$runs" "$cold_runs" "$can_drop" <<'PY'
import json, os, sys
out, runs, cold_runs, can_drop = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
e = os.environ
corpus, restore, drop = e["N_CORPUS"], e["N_RESTORE"], e["N_DROP"]
areas = e["N_AREAS"].split()
def cmd(name, argv, prep, cwd=corpus):
    return {"name": name, "argv": argv, "cwd": cwd, "prepare": prep}
warm = [cmd("list-1", [e["N_FLOOR"]] + areas, None),
        cmd("list-threads", [e["N_FLOOR"], "--threads"] + areas, None)]
cold = [cmd("list-1-cold", [e["N_FLOOR"]] + areas, drop),
        cmd("list-threads-cold", [e["N_FLOOR"], "--threads"] + areas, drop)]
for s in e["N_SETS"].split() if e["N_KILL_LOG"] == "1" else []:
    label, cpus, n = s.split(":")
    pin = ["taskset", "-c", cpus] if cpus else []
    words, work = e["N_WORDS"].split(), e["N_RUN_DIR"]
    warm.append(cmd("kill-log-" + label, pin + [e["N_GUMBIT"]] + words, restore, work))
    if e["N_BASE"]:
        warm.append(cmd("base-kill-log-" + label, pin + [e["N_BASE"]] + words, restore, work))
    cold.append(cmd("kill-log-cold-" + label, pin + [e["N_GUMBIT"]] + words, restore + " && " + drop, work))
    if not cpus and e["N_BASE"]:
        cold.append(cmd("base-kill-log-cold-" + label, [e["N_BASE"]] + words, restore + " && " + drop, work))
for s in e["N_SETS"].split() if e["N_KILL_LOG"] != "1" else []:
    label, cpus, n = s.split(":")
    pin = ["taskset", "-c", cpus] if cpus else []
    warm.append(cmd("nightly-" + label, pin + [e["N_GUMBIT"], "NOKILL"], restore))
    if e["N_BASE"]:
        warm.append(cmd("base-nightly-" + label, pin + [e["N_BASE"], "NOKILL"], restore))
    cold.append(cmd("nightly-cold-" + label, pin + [e["N_GUMBIT"], "NOKILL"], restore + " && " + drop))
    if not cpus:
        if e["N_BASE"]:
            cold.append(cmd("base-nightly-cold-" + label, [e["N_BASE"], "NOKILL"], restore + " && " + drop))
json.dump({"rounds": runs, "warmup": 1, "commands": warm},
          open(os.path.join(out, "plan-warm.json"), "w"), indent=1)
if can_drop and cold_runs > 0:
    json.dump({"rounds": cold_runs, "warmup": 0, "commands": cold},
              open(os.path.join(out, "plan-cold.json"), "w"), indent=1)
elif os.path.exists(os.path.join(out, "plan-cold.json")):
    os.remove(os.path.join(out, "plan-cold.json"))
PY
say "timing: $runs warm rounds after one warm-up"
python3 "$here/paired.py" "$out/plan-warm.json" "$out/times-warm.json"
rm -f "$out/times-cold.json"
if [ -f "$out/plan-cold.json" ]; then
  say "timing: $cold_runs cold rounds"
  python3 "$here/paired.py" "$out/plan-cold.json" "$out/times-cold.json"
fi
if [ $kill_log = 1 ]; then
  rm -f "$out/syncs.json"
  if command -v strace >/dev/null 2>&1; then
    say "counting syncs (strace, one run each)"
    for bin in "$gumbit" ${baseline:+"$baseline"}; do
      who=gumbit; [ "$bin" = "$gumbit" ] || who=baseline
      python3 "$here/sync_count.py" "$out/syncs.json" "$who ${words[*]}" "$work" "$restore" -- "$bin" "${words[@]}"
    done
  else
    say "note: no strace (apt-get install -y strace); no sync counts"
  fi
  rm -rf "$work"
else
  sh -c "$restore"
fi

python3 - "$out" "$cores" "$kill_log" <<'PY' | tee "$out/results.txt"
import json, os, statistics, sys
out, cores, kill_log = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
times = json.load(open(os.path.join(out, "times-warm.json")))
cold = os.path.join(out, "times-cold.json")
if os.path.exists(cold):
    times.update(json.load(open(cold)))
def ratio(a, b):
    if a not in times or b not in times:
        return None
    return statistics.median(x / y for x, y in zip(times[a], times[b]))
print("| command | median s | min s | max s |")
print("|---|---|---|---|")
for name, t in times.items():
    print("| %s | %.3f | %.3f | %.3f |" % (name, statistics.median(t), min(t), max(t)))
print()
fmt = lambda x: "-" if x is None else "%.2f" % x
rows = [("nightly warm, %s processors / one-thread listing" % cores, "<= 0.5", ratio("nightly-all", "list-1")),
        ("nightly warm, taskset -c 0 / one-thread listing", "<= 1.2", ratio("nightly-one", "list-1")),
        ("nightly warm, taskset -c 0,1 / one-thread listing", "-", ratio("nightly-two", "list-1")),
        ("nightly cold, %s processors / one-thread cold listing" % cores, "<= 0.3", ratio("nightly-cold-all", "list-1-cold")),
        ("nightly cold, taskset -c 0 / one-thread cold listing", "-", ratio("nightly-cold-one", "list-1-cold")),
        ("nightly cold, taskset -c 0,1 / one-thread cold listing", "-", ratio("nightly-cold-two", "list-1-cold")),
        ("nightly warm, all / baseline", "-", ratio("nightly-all", "base-nightly-all")),
        ("nightly warm, one / baseline", "-", ratio("nightly-one", "base-nightly-one")),
        ("nightly cold, all / baseline", "-", ratio("nightly-cold-all", "base-nightly-cold-all"))]
if kill_log:
    rows = [("LOG (deleting) warm, %s processors / one-thread listing" % cores, "-", ratio("kill-log-all", "list-1")),
            ("LOG (deleting) warm, all / baseline", "<= 1.10", ratio("kill-log-all", "base-kill-log-all")),
            ("LOG (deleting) warm, taskset -c 0 / baseline", "<= 1.10", ratio("kill-log-one", "base-kill-log-one")),
            ("LOG (deleting) warm, taskset -c 0,1 / baseline", "<= 1.10", ratio("kill-log-two", "base-kill-log-two")),
            ("LOG (deleting) cold, all / baseline", "-", ratio("kill-log-cold-all", "base-kill-log-cold-all"))]
print("| target | goal | measured |")
print("|---|---|---|")
for title, goal, r in rows:
    print("| %s | %s | %s |" % (title, goal, fmt(r)))
PY
if [ -f "$out/syncs.json" ]; then
  { echo; echo "Syncs, deletions and renames of one run each (all processors, a fresh copy, outside the rounds)"; echo
    python3 "$here/sync_count.py" --table "$out/syncs.json"; } | tee -a "$out/results.txt"
fi
if [ $kill_log = 1 ]; then
  # What forcing as many directories as the run deleted from costs on this
  # disk, whatever program forces them: the floor under the run's own.
  sync_floor="$dir/sync_floor"
  if [ ! -x "$sync_floor" ] || [ "$here/sync_floor.cc" -nt "$sync_floor" ]; then
    c++ -O2 -Wall -Wextra -o "$sync_floor" "$here/sync_floor.cc"
  fi
  hit_areas=$(sed 's|/[^/]*$||' "$out/new-hits.txt" | sort -u | wc -l)
  rm -rf "$dir/sync-floor" && mkdir "$dir/sync-floor"
  { echo; echo "Forcing $hit_areas directories, one deletion in each (bench/sync_floor, outside the rounds)"; echo
    "$sync_floor" "$dir/sync-floor" "$hit_areas" "$runs"; } | tee -a "$out/results.txt"
  rm -rf "$dir/sync-floor"
fi
