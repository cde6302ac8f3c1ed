#!/usr/bin/env bash
# Times gumbit on a synthetic message base against the I/O floor, grep and
# ripgrep, on all processors and on one and two (taskset), warm and cold.
#
#   bench/run_bench.sh [--messages N] [--areas A] [--names K] [--hit-rate R]
#                      [--seed S] [--dir DIR] [--runs N] [--cold-runs N]
#                      [--no-cold] [--no-big] [--no-gumbit] [--keep-going]
#                      [--baseline BIN] [--real-copies] [--log]
#                      [--deleting-only] [--settled]
#
#   --messages N   messages in all, spread evenly over the areas (100000)
#   --areas A      area directories (20)
#   --names K      listed names in Gumbit.Ctl (256)
#   --hit-rate R   share of messages that mention a listed name (0.02)
#   --seed S       corpus seed (1)
#   --dir DIR      cache for corpora, copies and results (/tmp/gumbit-bench);
#                  a corpus with the same parameters is generated once and
#                  reused
#   --runs N       warm rounds (10), after one warm-up round
#   --cold-runs N  cold rounds (3)
#   --no-cold      no cold-cache rounds
#   --no-big       no peak-memory run on the board with 2 GiB messages
#   --no-gumbit    time only the floor, grep and ripgrep
#   --keep-going   time gumbit even when its reports differ from grep's
#   --real-copies  make each fresh copy of the areas a real copy (cp -a), not
#                  hard links, so that a deletion frees the file's blocks
#                  (slower to prepare; the timings are unaffected); the
#                  areas are copied side by side, one cp -a per area
#   --log          the deleting runs (clear-P, base-clear-P) are
#                  "gumbit CLEAR LOG": each fresh copy starts without a
#                  GumBit.Log and the check also wants every deletion in it;
#                  outputs in DIR/out-<corpus>-log/, the tables in
#                  DIR/results-<corpus>-log.txt
#   --deleting-only  time only the deleting runs, clear-P and base-clear-P
#                  (the pairs to compare with --baseline), no floor, grep,
#                  deletion floor, nokill, short or rg rows, no cold rounds;
#                  the checks stay (shorter rounds when each copy is slow)
#   --settled      force each fresh copy to the disk (sync, outside the
#                  timing) before its run, as a board whose messages were
#                  written well before the run: without it the copy's and
#                  the removed copy's writes are still in memory, and the
#                  first forcing a run makes (a log or directory fsync
#                  commits the file system's journal) pays for them
#   --baseline BIN another gumbit (an earlier build, say) timed in the same
#                  rounds as base-nokill-P and base-clear-P, with its ratios
#                  to this one
#
# In one run it: generates (or reuses) the corpus with bench/gen_corpus.py;
# builds bench/io_floor.cc with c++ -O2 and gumbit in Release
# (build/bench); checks, each run in a fresh copy, that "gumbit CLEAR
# NOKILL", "gumbit CLEAR" and "gumbit CLEAR NOKILL" with three short names
# added to the list (SHORT below) report the same set of files as
# grep -l -i -F -f, that each report names the first listed name the message
# holds, that CLEAR removed exactly those files, and that every processor
# set below gives byte for byte the same screen text as all processors (the
# date, time and seconds aside). Then it times, in rounds (bench/paired.py:
# each round runs every command once, so the ratios compare runs made side
# by side; a ratio is the median over the rounds of the ratio within each
# round):
#   floor      bench/io_floor over every area (list, open, fstat, read,
#              close; one thread)
#   reused     the floor again, on the corpus itself (no fresh copy)
#   grep       LC_ALL=C grep -l -i -F -f names.txt -r areas
#   delete-floor  bench/delete_floor over the hits (open, unlink while
#              open, last close on as many threads as processors): what
#              the file system charges for the deletions alone; with
#              --real-copies each close frees the file's blocks
# and for each processor set P: all the processors the script may use
# ("all", no taskset), "taskset -c 0" and "taskset -c 0,1" (when there are
# that many):
#   nokill-P   gumbit CLEAR NOKILL
#   clear-P    gumbit CLEAR (deletes the hits, about 2%); CLEAR LOG with
#              --log
#   short-P    gumbit CLEAR NOKILL with names of 1, 2 and 3 bytes ("~",
#              "QZ", "JXQ") added after the listed ones
#   rg-P       rg -l -i -F -a -f names.txt -j<processors of P>
# Cold rounds (the page cache dropped before each run with
# "echo 3 > /proc/sys/vm/drop_caches", which needs root; skipped with a note
# otherwise): the floor, the floor read by 128 threads (io_floor -j 128:
# what a reader with that many reads in flight gets from the disk),
# nokill-P for each P, rg-all. Peak resident memory
# (/usr/bin/time -v, one run each): the floor, nokill-P, and nokill-P on a
# board where 16 messages of one area are sparse files of 2 GiB.
# A fresh copy is Gumbit.Ctl and names.txt copied plus the areas hard-linked
# (cp -al), made again before every timed run but "reused"; the first read
# after the linking updates each file's access time, which the floor pays as
# well. The tables are also written to DIR/results-<corpus>.txt, the raw
# times and outputs to DIR/out-<corpus>/. When strace is installed, one run
# more of CLEAR NOKILL and of CLEAR (LOG) for gumbit and the baseline, each
# in a fresh copy and outside the rounds, is traced by bench/sync_count.py:
# the number of fsync, fdatasync, unlink and rename calls and the time in
# them are printed after the tables.
set -euo pipefail

messages=100000 areas=20 names=256 hit_rate=0.02 seed=1
dir=/tmp/gumbit-bench runs=10 cold_runs=3 with_cold=1 with_big=1
with_gumbit=1 keep_going=0 baseline= copy_flags=-al with_log=0 settled=0
deleting_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --messages) messages=$2; shift 2 ;;
    --areas) areas=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --hit-rate) hit_rate=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cold-runs) cold_runs=$2; shift 2 ;;
    --no-cold) with_cold=0; shift ;;
    --no-big) with_big=0; shift ;;
    --no-gumbit) with_gumbit=0; shift ;;
    --keep-going) keep_going=1; shift ;;
    --real-copies) copy_flags=-a; shift ;;
    --settled) settled=1; shift ;;
    --log) with_log=1; shift ;;
    --deleting-only) deleting_only=1; shift ;;
    --baseline) baseline=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_bench.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
tag="m${messages}-a${areas}-k${names}-r${hit_rate}-s${seed}"
corpus="$dir/corpus-$tag"
work="$dir/work"
out="$dir/out-$tag"
results="$dir/results-$tag.txt"
# With LOG the timings and outputs are kept apart from those without.
[ $with_log = 1 ] && { out="$out-log"; results="$dir/results-$tag-log.txt"; }
clear_words=(CLEAR); [ $with_log = 1 ] && clear_words=(CLEAR LOG)
mkdir -p "$out"
export LC_ALL=C

say() { printf '%s\n' "$*" >&2; }

# ---- corpus ----------------------------------------------------------------
if [ ! -f "$corpus/corpus.json" ]; then
  say "generating $corpus"
  rm -rf "$corpus" "$corpus.tmp"
  python3 "$here/gen_corpus.py" "$corpus.tmp" --messages "$messages" \
    --areas "$areas" --names "$names" --hit-rate "$hit_rate" --seed "$seed" >&2
  mv "$corpus.tmp" "$corpus"
else
  say "reusing $corpus"
fi
python3 - "$corpus/corpus.json" >&2 <<'EOF'
import json, sys
c = json.load(open(sys.argv[1]))
print("corpus: %d files in %d areas, %.1f MB, %d names, %d hits, "
      "median %d B, largest %d B, %d files over 32767 B" % (
          c["files"], c["areas"], c["bytes"] / 1e6, c["names"], c["hits"],
          c["size_percentiles"]["50"], c["size_max"], c["files_over_32767"]))
EOF

# ---- builds ----------------------------------------------------------------
floor="$dir/io_floor"
if [ ! -x "$floor" ] || [ "$here/io_floor.cc" -nt "$floor" ]; then
  c++ -O2 -Wall -Wextra -pthread -o "$floor" "$here/io_floor.cc"
fi
delete_floor="$dir/delete_floor"
if [ ! -x "$delete_floor" ] || [ "$here/delete_floor.cc" -nt "$delete_floor" ]; then
  c++ -O2 -Wall -Wextra -pthread -o "$delete_floor" "$here/delete_floor.cc"
fi
gumbit="$repo/build/bench/gumbit"
if [ $with_gumbit = 1 ]; then
  say "building gumbit (Release) in $repo/build/bench"
  cmake -S "$repo" -B "$repo/build/bench" -DCMAKE_BUILD_TYPE=Release \
    -DGUMBIT_TESTS=OFF >/dev/null
  cmake --build "$repo/build/bench" -j "$(nproc 2>/dev/null || echo 2)" \
    --target gumbit >/dev/null
fi

area_dirs=() corpus_dirs=()
for ((i = 1; i <= areas; i++)); do
  area_dirs+=("areas/AREA_$i")
  corpus_dirs+=("$corpus/areas/AREA_$i")
done
have_rg=0
command -v rg >/dev/null 2>&1 && have_rg=1
cores=$(nproc 2>/dev/null || echo 1)

# Processor sets: label, taskset list ("" for all), processors.
sets=("all::$cores")
[ "$cores" -ge 2 ] && sets+=("c0:0:1")
[ "$cores" -ge 3 ] && sets+=("c01:0,1:2")

# The listed names plus three short ones, in a control file of its own.
short="$dir/short-$tag"
mkdir -p "$short"
python3 - "$corpus/Gumbit.Ctl" "$corpus/names.txt" "$short" <<'EOF'
import sys
ctl, names, out = sys.argv[1:]
extra = [b"~", b"QZ", b"JXQ"]
lines = open(ctl, "rb").read().split(b"\r\n")
marker = next(i for i, l in enumerate(lines) if i > 0 and l[:4].upper() == b"AREA")
lines[marker:marker] = extra
open(out + "/Gumbit.Ctl", "wb").write(b"\r\n".join(lines))
open(out + "/names.txt", "wb").write(open(names, "rb").read() +
                                     b"".join(n + b"\n" for n in extra))
EOF

# fresh [CTLDIR]: a fresh copy in $work, its control file and names from
# CTLDIR (the corpus by default)
fresh_text() {
  local ctl=${1:-$corpus} copy
  # A real copy is made one area at a time, side by side: one cp -a of the
  # whole tree takes many times as long here.
  if [ "$copy_flags" = -a ]; then
    copy="mkdir '$work/areas' && cd '$corpus/areas' && ls | xargs -P 8 -I{} cp -a {} '$work/areas/{}' && cd /"
  else
    copy="cp $copy_flags '$corpus/areas' '$work/areas'"
  fi
  if [ "$settled" = 1 ]; then copy="$copy && sync"; fi
  printf '%s' "rm -rf '$work' && mkdir '$work' && cp '$ctl/Gumbit.Ctl' '$ctl/names.txt' '$work/' && $copy"
}
fresh_cmd=$(fresh_text)
fresh_short_cmd=$(fresh_text "$short")
fresh() { sh -c "$(fresh_text "${1:-$corpus}")"; }

# ---- same reports ----------------------------------------------------------
# gumbit's console lines end in LF CR; a report is
#   "  Message From: <sender> Containing <name>" LF CR "    Deleted <area><file>"
# Paths are compared with backslashes read as slashes.
(cd "$corpus" && { grep -l -i -F -f names.txt -r areas || true; }) | sort >"$out/grep.txt"
cut -f1 "$corpus/expected_hits.txt" | sort >"$out/expected.txt"
check_failed=0
if ! cmp -s "$out/grep.txt" "$out/expected.txt"; then
  say "CHECK: grep and the generator's expected list differ"
  check_failed=1
fi
if [ $have_rg = 1 ]; then
  (cd "$corpus" && { rg -l -i -F -a -f names.txt -j1 areas || true; }) | sort >"$out/rg.txt"
  cmp -s "$out/rg.txt" "$out/grep.txt" ||
    say "note: ripgrep reports $(wc -l <"$out/rg.txt") files, grep $(wc -l <"$out/grep.txt")"
fi

(cd "$corpus" && { grep -l -i -F -f "$short/names.txt" -r areas || true; }) | sort >"$out/grep-short.txt"

# same_screen A B: the two screen texts agree byte for byte, apart from the
# date and time of the first report and the seconds of the statistics
same_screen() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
def norm(path):
    raw = open(path, "rb").read()
    raw = re.sub(rb"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d", b"<stamp>", raw)
    return re.sub(rb"(Directories in|time of) *[-0-9.E+]+ Seconds", rb"\1 <s> Seconds", raw)
sys.exit(0 if norm(sys.argv[1]) == norm(sys.argv[2]) else 1)
EOF
}

if [ $with_gumbit = 1 ]; then
  (cd "$corpus" && find areas -type f -name '*.MSG' | sort) >"$out/all.txt"
  for set in "${sets[@]}"; do
  IFS=: read -r label cpus _ <<<"$set"
  pin=(); [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  for mode in nokill clear short; do
    run="$mode-$label"
    ctl=$corpus; ref="$out/grep.txt"
    [ $mode = short ] && { ctl=$short; ref="$out/grep-short.txt"; }
    fresh "$ctl"
    words=(CLEAR NOKILL); [ $mode = clear ] && words=("${clear_words[@]}")
    status=0
    (cd "$work" && "${pin[@]}" "$gumbit" "${words[@]}" </dev/null >"$out/gumbit-$run.out" 2>"$out/gumbit-$run.err") || status=$?
    [ $status = 0 ] || { say "CHECK: ${pin[*]} gumbit ${words[*]} exited with $status"; check_failed=1; }
    [ -s "$out/gumbit-$run.err" ] && { say "CHECK: ${pin[*]} gumbit ${words[*]} wrote to standard error"; check_failed=1; }
    if [ "$label" != all ] && ! same_screen "$out/gumbit-$run.out" "$out/gumbit-$mode-all.out"; then
      say "CHECK: ${pin[*]} gumbit ${words[*]} shows another screen than with all processors"
      check_failed=1
    fi
    python3 - "$out/gumbit-$run.out" "$corpus/expected_hits.txt" \
        "$out/gumbit-$run.txt" >&2 <<'EOF' || check_failed=1
import re, sys
raw = open(sys.argv[1], "rb").read()
expected = dict(l.rstrip("\n").split("\t") for l in open(sys.argv[2]))
lines = [l.strip(b"\r") for l in raw.split(b"\n")]
reports, bad = {}, 0
def norm(p):
    p = re.sub(r"/+", "/", p.replace("\\", "/"))
    return p[2:] if p.startswith("./") else p
for i, l in enumerate(lines):
    if l.startswith(b"    Deleted "):
        path = norm(l[12:].decode("latin-1"))
        prev = lines[i - 1] if i else b""
        k = prev.rfind(b" Containing ")
        name = prev[k + 12:].decode("latin-1") if k >= 0 else None
        if path in reports:
            print("CHECK: %s reported twice" % path); bad = 1
        reports[path] = name
if b" in module GUMBIT" in raw:
    m = re.search(rb"[^\r\n]* in module GUMBIT[^\r\n]*", raw)
    print("CHECK: gumbit stopped: %s" % m.group(0).decode("latin-1")); bad = 1
wrong = [p for p in reports if p in expected and reports[p] != expected[p]]
for p in wrong[:5]:
    print("CHECK: %s names %r, expected %r (first listed name)" %
          (p, reports[p], expected[p]))
if wrong:
    bad = 1
with open(sys.argv[3], "w") as f:
    f.writelines(p + "\n" for p in sorted(reports))
sys.exit(bad)
EOF
    if ! cmp -s "$out/gumbit-$run.txt" "$ref"; then
      say "CHECK: ${pin[*]} gumbit ${words[*]} ($mode) reports $(wc -l <"$out/gumbit-$run.txt") files, grep $(wc -l <"$ref"); first differences (< gumbit, > grep):"
      diff "$out/gumbit-$run.txt" "$ref" | grep '^[<>]' | head -10 >&2 || true
      check_failed=1
    fi
    # what is left in the copy: everything with NOKILL, all but the hits with CLEAR
    (cd "$work" && find areas -type f -name '*.MSG' | sort) >"$out/left-$run.txt"
    if [ $mode != clear ]; then
      cmp -s "$out/left-$run.txt" "$out/all.txt" ||
        { say "CHECK: ${pin[*]} gumbit CLEAR NOKILL removed files"; check_failed=1; }
    else
      comm -23 "$out/all.txt" "$out/left-$run.txt" >"$out/removed-$run.txt"
      cmp -s "$out/removed-$run.txt" "$ref" ||
        { say "CHECK: ${pin[*]} gumbit CLEAR removed $(wc -l <"$out/removed-$run.txt") files, grep reports $(wc -l <"$ref")"; check_failed=1; }
      if [ $with_log = 1 ]; then
        logged=$(tr -d '\r' <"$work/GumBit.Log" 2>/dev/null | grep -a -c '^    Deleted ' || true)
        [ "${logged:-0}" = "$(wc -l <"$ref")" ] ||
          { say "CHECK: ${pin[*]} gumbit ${words[*]} logged ${logged:-0} deletions, grep reports $(wc -l <"$ref")"; check_failed=1; }
      fi
    fi
  done
  done
  if [ $check_failed = 0 ]; then
    say "check: gumbit (NOKILL, CLEAR, short names) and grep report the same $(wc -l <"$out/grep.txt") files ($(wc -l <"$out/grep-short.txt") with the short names) on every processor set, with the same screen; CLEAR removed exactly those"
  elif [ $keep_going = 0 ]; then
    say "check failed; outputs in $out (use --keep-going to time anyway)"
    exit 1
  fi
elif [ $check_failed = 0 ]; then
  say "check: grep reports the $(wc -l <"$out/grep.txt") expected files"
fi

# ---- timings ---------------------------------------------------------------
# A board for the peak memory: the corpus, with 16 messages of its first area
# replaced by sparse files of 2 GiB (holes read as NULs: no name, no report).
big="$dir/big-$tag"
if [ $with_gumbit = 1 ] && [ $with_big = 1 ]; then
  rm -rf "$big"
  mkdir -p "$big"
  cp "$corpus/Gumbit.Ctl" "$big/"
  cp -al "$corpus/areas" "$big/areas"
  for ((n = 101; n <= 116; n++)); do
    rm -f "$big/areas/AREA_1/$n.MSG"
    truncate -s 2G "$big/areas/AREA_1/$n.MSG"
  done
fi

can_drop=0
if [ $with_cold = 1 ]; then
  if [ -w /proc/sys/vm/drop_caches ] && sync && sh -c 'echo 3 >/proc/sys/vm/drop_caches' 2>/dev/null; then
    can_drop=1
  else
    say "note: cannot drop the page cache (needs root: echo 3 >/proc/sys/vm/drop_caches); no cold rounds"
  fi
fi
drop_cmd="sync && echo 3 >/proc/sys/vm/drop_caches"

# The plans of the rounds, for bench/paired.py.
export BENCH_WORK="$work" BENCH_CORPUS="$corpus" BENCH_FLOOR="$floor" \
  BENCH_GUMBIT="$gumbit" BENCH_AREAS="${area_dirs[*]}" \
  BENCH_CORPUS_AREAS="${corpus_dirs[*]}" BENCH_FRESH="$fresh_cmd" \
  BENCH_FRESH_SHORT="$fresh_short_cmd" BENCH_DROP="$drop_cmd" \
  BENCH_SETS="${sets[*]}" BENCH_RG=$have_rg BENCH_GUMBIT_ON=$with_gumbit \
  BENCH_BASELINE="$baseline" BENCH_DELETE_FLOOR="$delete_floor" \
  BENCH_HITS="$out/expected.txt" BENCH_CORES="$cores" BENCH_LOG=$with_log \
  BENCH_DELETING_ONLY=$deleting_only
python3 - "$out" "$runs" "$cold_runs" "$can_drop" <<'EOF'
import json, os, sys
out, runs, cold_runs, can_drop = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
e = os.environ
work, fresh, fresh_short, drop = e["BENCH_WORK"], e["BENCH_FRESH"], e["BENCH_FRESH_SHORT"], e["BENCH_DROP"]
floor = [e["BENCH_FLOOR"]] + e["BENCH_AREAS"].split()
rg = lambda j: ["rg", "-l", "-i", "-F", "-a", "-f", "names.txt", "-j%d" % j, "areas"]
gumbit = e["BENCH_GUMBIT"]
clear = ["CLEAR", "LOG"] if e["BENCH_LOG"] == "1" else ["CLEAR"]
sets = [s.split(":") for s in e["BENCH_SETS"].split()]
def cmd(name, argv, prep, cwd=work):
    return {"name": name, "argv": argv, "cwd": cwd, "prepare": prep}
warm = [cmd("floor", floor, fresh),
        cmd("reused", [e["BENCH_FLOOR"]] + e["BENCH_CORPUS_AREAS"].split(), None, None),
        cmd("grep", ["grep", "-l", "-i", "-F", "-f", "names.txt", "-r", "areas"], fresh),
        cmd("delete-floor", [e["BENCH_DELETE_FLOOR"], e["BENCH_HITS"], e["BENCH_CORES"]], fresh)]
cold = [cmd("floor-cold", floor, fresh + " && " + drop),
        cmd("floor-cold-deep", floor[:1] + ["-j", "128"] + floor[1:], fresh + " && " + drop)]
for label, cpus, n in sets:
    pin = ["taskset", "-c", cpus] if cpus else []
    if e["BENCH_GUMBIT_ON"] == "1":
        warm += [cmd("nokill-" + label, pin + [gumbit, "CLEAR", "NOKILL"], fresh),
                 cmd("clear-" + label, pin + [gumbit] + clear, fresh),
                 cmd("short-" + label, pin + [gumbit, "CLEAR", "NOKILL"], fresh_short)]
        cold.append(cmd("nokill-cold-" + label, pin + [gumbit, "CLEAR", "NOKILL"],
                        fresh + " && " + drop))
        if e["BENCH_BASELINE"]:
            base = e["BENCH_BASELINE"]
            warm += [cmd("base-nokill-" + label, pin + [base, "CLEAR", "NOKILL"], fresh),
                     cmd("base-clear-" + label, pin + [base] + clear, fresh)]
    if e["BENCH_RG"] == "1":
        warm.append(cmd("rg-" + label, pin + rg(int(n)), fresh))
        if not cpus:
            cold.append(cmd("rg-cold-" + label, rg(int(n)), fresh + " && " + drop))
if e["BENCH_DELETING_ONLY"] == "1":
    warm = [c for c in warm if c["name"].startswith(("clear-", "base-clear-"))]
    cold_runs = 0
json.dump({"rounds": runs, "warmup": 1, "commands": warm},
          open(os.path.join(out, "plan-warm.json"), "w"), indent=1)
if can_drop and cold_runs > 0:
    json.dump({"rounds": cold_runs, "warmup": 0, "commands": cold},
              open(os.path.join(out, "plan-cold.json"), "w"), indent=1)
elif os.path.exists(os.path.join(out, "plan-cold.json")):
    os.remove(os.path.join(out, "plan-cold.json"))
EOF

say "timing: $runs warm rounds after one warm-up"
python3 "$here/paired.py" "$out/plan-warm.json" "$out/times-warm.json"
rm -f "$out/times-cold.json"
if [ -f "$out/plan-cold.json" ]; then
  say "timing: $cold_runs cold rounds"
  python3 "$here/paired.py" "$out/plan-cold.json" "$out/times-cold.json"
fi

# peak NAME DIR PROGRAM ARGS...: peak resident KiB of one run, warm cache
peak() {
  local name=$1 cwd=$2; shift 2
  if [ -x /usr/bin/time ]; then
    (cd "$cwd" && /usr/bin/time -v "$@" </dev/null >/dev/null 2>"$out/rss-$name.txt") || true
    sed -n 's/.*Maximum resident set size (kbytes): *//p' "$out/rss-$name.txt" >"$out/rss-$name.kb"
  else
    : >"$out/rss-$name.kb"
  fi
}
rm -f "$out"/rss-*.kb
fresh; peak floor "$work" "$floor" "${area_dirs[@]}"
if [ $with_gumbit = 1 ]; then
  for set in "${sets[@]}"; do
    IFS=: read -r label cpus _ <<<"$set"
    pin=(); [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    fresh; peak "nokill-$label" "$work" "${pin[@]}" "$gumbit" CLEAR NOKILL
    if [ $with_big = 1 ]; then
      say "peak memory with 2 GiB messages, ${pin[*]:-all processors}"
      peak "big-$label" "$big" "${pin[@]}" "$gumbit" CLEAR NOKILL
    fi
  done
fi

# The syncs of one run of each binary, on all processors, outside the rounds.
rm -f "$out/syncs.json"
if [ $with_gumbit = 1 ] && command -v strace >/dev/null 2>&1; then
  say "counting syncs (strace, one run each)"
  for bin in "$gumbit" ${baseline:+"$baseline"}; do
    who=gumbit; [ "$bin" = "$gumbit" ] || who=baseline
    python3 "$here/sync_count.py" "$out/syncs.json" "$who CLEAR NOKILL" "$work" "$fresh_cmd" -- "$bin" CLEAR NOKILL
    python3 "$here/sync_count.py" "$out/syncs.json" "$who ${clear_words[*]}" "$work" "$fresh_cmd" -- "$bin" "${clear_words[@]}"
  done
elif [ $with_gumbit = 1 ]; then
  say "note: no strace (apt-get install -y strace); no sync counts"
fi
rm -rf "$work" "$big"

python3 - "$out" "$tag" "$runs" "$cold_runs" "$cores" "$copy_flags" "$with_log" "${sets[@]}" <<'EOF' | tee "$results"
import json, os, statistics, sys
out, tag, runs, cold_runs, cores, copy_flags, with_log = sys.argv[1:8]
sets = [s.split(":") for s in sys.argv[8:]]
clear = "CLEAR LOG" if with_log == "1" else "CLEAR"
warm = json.load(open(os.path.join(out, "times-warm.json")))
cold_path = os.path.join(out, "times-cold.json")
cold = json.load(open(cold_path)) if os.path.exists(cold_path) else {}
times = dict(warm, **cold)
def rss(name):
    try:
        kb = open(os.path.join(out, "rss-%s.kb" % name)).read().strip()
    except OSError:
        return None
    return int(kb) / 1024 if kb else None
def med(name):
    return statistics.median(times[name])
def ratio(a, b):
    """Median over the rounds of a / b within each round."""
    if a not in times or b not in times:
        return None
    return statistics.median(x / y for x, y in zip(times[a], times[b]))
def show_set(label, cpus):
    return "%s processors" % cores if not cpus else "taskset -c " + cpus
label_of = {"floor": "I/O floor (list, open, fstat, read, close; one thread)",
            "reused": "I/O floor, tree read before (no fresh copy)",
            "grep": "grep -l -i -F -f, C locale",
            "floor-cold": "I/O floor, cold cache",
            "floor-cold-deep": "I/O floor, cold cache, 128 threads (128 reads in flight)",
            "delete-floor": "deletion floor (open, unlink, last close on %s threads; the hits only)" % cores}
for label, cpus, n in sets:
    where = show_set(label, cpus)
    label_of["nokill-" + label] = "gumbit CLEAR NOKILL, " + where
    label_of["clear-" + label] = "gumbit %s (deletes the hits), %s" % (clear, where)
    label_of["short-" + label] = "gumbit CLEAR NOKILL + names of 1, 2, 3 bytes, " + where
    label_of["rg-" + label] = "rg -l -i -F -a -f -j%s, %s" % (n, where)
    label_of["nokill-cold-" + label] = "gumbit CLEAR NOKILL, cold cache, " + where
    label_of["rg-cold-" + label] = "rg -j%s, cold cache, %s" % (n, where)
    label_of["big-" + label] = "gumbit CLEAR NOKILL, 16 messages of 2 GiB, " + where
    label_of["base-nokill-" + label] = "baseline CLEAR NOKILL, " + where
    label_of["base-clear-" + label] = "baseline %s, %s" % (clear, where)

print("corpus %s; %s warm rounds after one warm-up%s; each run in a fresh "
      "%s copy (but 'reused')%s" % (
          tag, runs, ", %s cold rounds" % cold_runs if cold else
          ", no cold rounds", "real" if copy_flags == "-a" else "hard-linked",
          "; the deleting runs with LOG" if with_log == "1" else ""))
print()
print("| command | median s | min s | max s | ratio to floor (paired) | peak RSS MiB |")
print("|---|---|---|---|---|---|")
for name in times:
    base = "floor-cold" if "cold" in name else "floor"
    r = ratio(name, base)
    m = rss(name)
    print("| %s | %.3f | %.3f | %.3f | %s | %s |" % (
        label_of.get(name, name), med(name), min(times[name]), max(times[name]),
        "%.3f" % r if r is not None else "-", "%.1f" % m if m is not None else "-"))
for label, cpus, n in sets:
    m = rss("big-" + label)
    if m is not None:
        print("| %s | - | - | - | - | %.1f |" % (label_of["big-" + label], m))

def extra(a, b, c):
    """Median over the rounds of (a - b) / c within each round."""
    if a not in times or b not in times or c not in times:
        return None
    return statistics.median((x - y) / z for x, y, z in
                             zip(times[a], times[b], times[c]))
def fmt(x, digits=2):
    return "-" if x is None else "%.*f" % (digits, x)
def inv(x):
    return None if x is None else 1 / x
print()
print("Targets (ratios: medians of ratios within a round)")
print()
head = "| target | goal | " + " | ".join(show_set(l, c) for l, c, _ in sets) + " |"
print(head)
print("|---" * (2 + len(sets)) + "|")
rows = [
    ("1 nokill / warm floor", "<= 0.3 all, <= 1.3 one",
     lambda l: ratio("nokill-" + l, "floor")),
    ("1 rg -j<n> / nokill", ">= 2", lambda l: ratio("rg-" + l, "nokill-" + l)),
    ("1 cold floor / cold nokill", ">= 3 all",
     lambda l: inv(ratio("nokill-cold-" + l, "floor-cold"))),
    ("cold rg -j<n> / cold nokill", ">= 1.5 all",
     lambda l: ratio("rg-cold-" + l, "nokill-cold-" + l)),
    ("cold rg -j<n> / cold floor at 128 in flight", "-",
     lambda l: ratio("rg-cold-" + l, "floor-cold-deep")),
    ("3 peak RSS MiB, 2 GiB messages", "<= 32", lambda l: rss("big-" + l)),
    ("3 peak RSS MiB, corpus", "<= 32", lambda l: rss("nokill-" + l)),
    ("4 clear / nokill", "<= 1.2", lambda l: ratio("clear-" + l, "nokill-" + l)),
    ("4 (clear - nokill) / deletion floor", "-",
     lambda l: extra("clear-" + l, "nokill-" + l, "delete-floor")),
    ("5 short names / nokill", "<= 1.2", lambda l: ratio("short-" + l, "nokill-" + l)),
]
if any(name.startswith("base-") for name in times):
    rows += [
        ("nokill / baseline nokill", "<= 1.05",
         lambda l: ratio("nokill-" + l, "base-nokill-" + l)),
        ("clear / baseline clear" + (" (both with LOG)" if with_log == "1" else ""), "<= 1.05",
         lambda l: ratio("clear-" + l, "base-clear-" + l)),
    ]
for title, goal, f in rows:
    print("| %s | %s | %s |" % (title, goal, " | ".join(fmt(f(l)) for l, _, _ in sets)))
EOF
if [ -f "$out/syncs.json" ]; then
  { echo; echo "Syncs, deletions and renames of one run each (all processors, a fresh copy, outside the rounds)"; echo
    python3 "$here/sync_count.py" --table "$out/syncs.json"; } | tee -a "$results"
fi
