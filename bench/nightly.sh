#!/usr/bin/env bash
# Times the nightly run: GumBit.Dat already holds every area's number and a
# few new messages have arrived in each area. Compared, in rounds made side
# by side (bench/paired.py), with the listing floor of the same areas
# (bench/list_floor.cc: open and read every directory, nothing else; one
# thread, and one thread per area), warm and cold.
#
#   bench/nightly.sh [--messages N] [--areas A] [--new K] [--names K]
#                    [--seed S] [--dir DIR] [--runs N] [--cold-runs N]
#                    [--baseline BIN]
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
#
# Every run is "gumbit NOKILL" on the corpus itself with the nightly state
# file put back before it, on all processors, "taskset -c 0" and
# "taskset -c 0,1"; each processor set must show the same screen (timings
# aside) and search areas x K messages.
set -euo pipefail

messages=1000000 areas=200 new=20 names=256 seed=1
dir=/tmp/gumbit-bench runs=10 cold_runs=3 baseline=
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
corpus="$dir/corpus-$tag"
out="$dir/nightly-$tag-n$new"
mkdir -p "$out"
export LC_ALL=C
say() { printf '%s\n' "$*" >&2; }

if [ ! -f "$corpus/corpus.json" ]; then
  say "generating $corpus"
  rm -rf "$corpus" "$corpus.tmp"
  python3 "$here/gen_corpus.py" "$corpus.tmp" --messages "$messages" \
    --areas "$areas" --names "$names" --seed "$seed" >&2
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

area_dirs=()
while IFS= read -r line; do area_dirs+=("$corpus/${line%/}"); done < <(
  sed -n '/^Areas\r\{0,1\}$/,$p' "$corpus/Gumbit.Ctl" | tail -n +2 | tr -d '\r' | grep .)
restore="cp '$corpus/GumBit.Dat.nightly' '$corpus/GumBit.Dat'"
cores=$(nproc)
sets=("all::$cores" "one:0:1")
[ "$cores" -ge 2 ] && sets+=("two:0,1:2")

# Same screen on every processor set, and the number searched.
expected=$((areas * new))
reference=
for set in "${sets[@]}"; do
  IFS=: read -r label cpus _ <<<"$set"
  pin=(); [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  sh -c "$restore"
  screen=$(cd "$corpus" && "${pin[@]}" "$gumbit" NOKILL </dev/null | tr -d '\r' |
           sed '/^[0-9][0-9]-[0-9][0-9]-[0-9]\{4\} /d; s/in [0-9.E+-]* Seconds/in T Seconds/; s/time of [0-9.E+-]* Seconds/time of T Seconds/')
  grep -q "Searched $expected Messages in $areas Directories" <<<"$screen" ||
    { say "nightly.sh: $label did not search $expected messages in $areas areas"; exit 1; }
  if [ -z "$reference" ]; then reference=$screen
  elif [ "$screen" != "$reference" ]; then say "nightly.sh: $label shows another screen"; exit 1; fi
done
say "check: every processor set searched $expected messages and showed the same screen"

can_drop=0
if [ "$cold_runs" -gt 0 ] && [ -w /proc/sys/vm/drop_caches ] &&
   sync && sh -c 'echo 3 >/proc/sys/vm/drop_caches' 2>/dev/null; then
  can_drop=1
fi
drop="sync && echo 3 >/proc/sys/vm/drop_caches"
export N_CORPUS="$corpus" N_FLOOR="$floor" N_AREAS="${area_dirs[*]}" \
  N_GUMBIT="$gumbit" N_BASE="$baseline" N_RESTORE="$restore" N_DROP="$drop" \
  N_SETS="${sets[*]}"
python3 - "$out" "$runs" "$cold_runs" "$can_drop" <<'PY'
import json, os, sys
out, runs, cold_runs, can_drop = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
e = os.environ
corpus, restore, drop = e["N_CORPUS"], e["N_RESTORE"], e["N_DROP"]
areas = e["N_AREAS"].split()
def cmd(name, argv, prep):
    return {"name": name, "argv": argv, "cwd": corpus, "prepare": prep}
warm = [cmd("list-1", [e["N_FLOOR"]] + areas, None),
        cmd("list-threads", [e["N_FLOOR"], "--threads"] + areas, None)]
cold = [cmd("list-1-cold", [e["N_FLOOR"]] + areas, drop),
        cmd("list-threads-cold", [e["N_FLOOR"], "--threads"] + areas, drop)]
for s in e["N_SETS"].split():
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
sh -c "$restore"

python3 - "$out" "$cores" <<'PY' | tee "$out/results.txt"
import json, os, statistics, sys
out, cores = sys.argv[1], sys.argv[2]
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
print("| target | goal | measured |")
print("|---|---|---|")
for title, goal, r in rows:
    print("| %s | %s | %s |" % (title, goal, fmt(r)))
PY
