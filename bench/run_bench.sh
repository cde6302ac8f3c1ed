#!/usr/bin/env bash
# Times gumbit on a synthetic message base against the I/O floor and grep.
#
#   bench/run_bench.sh [--messages N] [--areas A] [--names K] [--hit-rate R]
#                      [--seed S] [--dir DIR] [--runs N] [--no-gumbit]
#                      [--keep-going] [--plain]
#
#   --messages N   messages in all, spread evenly over the areas (100000)
#   --areas A      area directories (20)
#   --names K      listed names in Gumbit.Ctl (256)
#   --hit-rate R   share of messages that mention a listed name (0.02)
#   --seed S       corpus seed (1)
#   --dir DIR      cache for corpora, copies and results (/tmp/gumbit-bench);
#                  a corpus with the same parameters is generated once and
#                  reused
#   --runs N       timed runs per command (10), after one warm-up run
#   --no-gumbit    time only the floor, grep and ripgrep
#   --keep-going   time gumbit even when its reports differ from grep's
#   --plain        time by plain repeated runs even when hyperfine is there
#
# In one run it: generates (or reuses) the corpus with bench/gen_corpus.py;
# builds bench/io_floor.cc with c++ -O2 and gumbit in Release
# (build/bench); checks that "gumbit CLEAR NOKILL" and "gumbit CLEAR", each
# in a fresh copy, report the same set of files as grep -l -i -F -f, that each
# report names the first listed name the message holds, and that CLEAR removed
# exactly those files; then times, warm cache, one thread each:
#   floor      bench/io_floor over every area (list, open, fstat, read, close)
#   nokill     gumbit CLEAR NOKILL in a fresh copy
#   clear      gumbit CLEAR (deletes the hits) in a fresh copy
#   grep       LC_ALL=C grep -l -i -F -f names.txt -r areas
#   rg         rg -l -i -F -a -f names.txt -j1 areas (when installed)
#   reused     the floor again, on the corpus itself (no fresh copy)
# and prints each median, its ratio to the floor, and the peak resident
# memory of one run under /usr/bin/time -v. Timing uses hyperfine when
# installed (apt-get install hyperfine), else repeated runs and their median.
# A fresh copy is Gumbit.Ctl and names.txt copied plus the areas hard-linked
# (cp -al), made again before every run of the first five; the first read
# after the linking updates each file's access time, which the floor pays as
# well. The table is also written to DIR/results-<corpus>.txt, the raw
# outputs to DIR/out-<corpus>/.
set -euo pipefail

messages=100000 areas=20 names=256 hit_rate=0.02 seed=1
dir=/tmp/gumbit-bench runs=10 with_gumbit=1 keep_going=0 plain=0
while [ $# -gt 0 ]; do
  case $1 in
    --messages) messages=$2; shift 2 ;;
    --areas) areas=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --hit-rate) hit_rate=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-gumbit) with_gumbit=0; shift ;;
    --keep-going) keep_going=1; shift ;;
    --plain) plain=1; shift ;;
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
  c++ -O2 -Wall -Wextra -o "$floor" "$here/io_floor.cc"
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
fresh_cmd="rm -rf '$work' && mkdir '$work' && cp '$corpus/Gumbit.Ctl' '$corpus/names.txt' '$work/' && cp -al '$corpus/areas' '$work/areas'"
fresh() { sh -c "$fresh_cmd"; }

floor_cmd="cd '$work' && '$floor' ${area_dirs[*]}"
reused_cmd="'$floor' ${corpus_dirs[*]}"
grep_cmd="cd '$work' && grep -l -i -F -f names.txt -r areas"
rg_cmd="cd '$work' && rg -l -i -F -a -f names.txt -j1 areas"
nokill_cmd="cd '$work' && '$gumbit' CLEAR NOKILL </dev/null"
clear_cmd="cd '$work' && '$gumbit' CLEAR </dev/null"
have_rg=0
command -v rg >/dev/null 2>&1 && have_rg=1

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

if [ $with_gumbit = 1 ]; then
  for mode in nokill clear; do
    fresh
    words=(CLEAR NOKILL); [ $mode = clear ] && words=(CLEAR)
    status=0
    (cd "$work" && "$gumbit" "${words[@]}" </dev/null >"$out/gumbit-$mode.out" 2>"$out/gumbit-$mode.err") || status=$?
    [ $status = 0 ] || { say "CHECK: gumbit ${words[*]} exited with $status"; check_failed=1; }
    python3 - "$out/gumbit-$mode.out" "$corpus/expected_hits.txt" \
        "$out/gumbit-$mode.txt" >&2 <<'EOF' || check_failed=1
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
    if ! cmp -s "$out/gumbit-$mode.txt" "$out/grep.txt"; then
      say "CHECK: gumbit ${words[*]} reports $(wc -l <"$out/gumbit-$mode.txt") files, grep $(wc -l <"$out/grep.txt"); first differences (< gumbit, > grep):"
      diff "$out/gumbit-$mode.txt" "$out/grep.txt" | grep '^[<>]' | head -10 >&2 || true
      check_failed=1
    fi
    # what is left in the copy: everything with NOKILL, all but the hits with CLEAR
    (cd "$work" && find areas -type f -name '*.MSG' | sort) >"$out/left-$mode.txt"
    (cd "$corpus" && find areas -type f -name '*.MSG' | sort) >"$out/all.txt"
    if [ $mode = nokill ]; then
      cmp -s "$out/left-$mode.txt" "$out/all.txt" ||
        { say "CHECK: CLEAR NOKILL removed files"; check_failed=1; }
    else
      comm -23 "$out/all.txt" "$out/left-$mode.txt" >"$out/removed.txt"
      cmp -s "$out/removed.txt" "$out/grep.txt" ||
        { say "CHECK: CLEAR removed $(wc -l <"$out/removed.txt") files, grep reports $(wc -l <"$out/grep.txt")"; check_failed=1; }
    fi
  done
  if [ $check_failed = 0 ]; then
    say "check: gumbit (NOKILL and CLEAR) and grep report the same $(wc -l <"$out/grep.txt") files; CLEAR removed exactly those"
  elif [ $keep_going = 0 ]; then
    say "check failed; outputs in $out (use --keep-going to time anyway)"
    exit 1
  fi
elif [ $check_failed = 0 ]; then
  say "check: grep reports the $(wc -l <"$out/grep.txt") expected files"
fi

# ---- timings ---------------------------------------------------------------
have_hf=0
[ $plain = 0 ] && command -v hyperfine >/dev/null 2>&1 && have_hf=1
[ $have_hf = 1 ] || say "without hyperfine: $runs plain runs each after one warm-up, median taken"

# time NAME CMD [PREPARE]: leaves the seconds of each run in $out/time-NAME.txt
time_cmd() {
  local name=$1 cmd=$2 prep=${3:-}
  say "timing $name"
  if [ $have_hf = 1 ]; then
    local args=(--warmup 1 --runs "$runs" --ignore-failure --style none --export-json "$out/time-$name.json")
    [ -n "$prep" ] && args+=(--prepare "$prep")
    hyperfine "${args[@]}" "$cmd" >/dev/null 2>"$out/hyperfine-$name.err" ||
      { cat "$out/hyperfine-$name.err" >&2; exit 1; }
    python3 -c 'import json,sys
for t in json.load(open(sys.argv[1]))["results"][0]["times"]: print(t)' \
      "$out/time-$name.json" >"$out/time-$name.txt"
  else
    : >"$out/time-$name.txt"
    local i t0 t1
    for ((i = 0; i <= runs; i++)); do
      [ -n "$prep" ] && sh -c "$prep"
      t0=$(date +%s%N)
      sh -c "$cmd" >/dev/null 2>&1 || true
      t1=$(date +%s%N)
      [ $i = 0 ] || echo "$(( t1 - t0 ))e-9" >>"$out/time-$name.txt"
    done
  fi
}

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

# Every command runs in a fresh copy: the first read of a file after its
# link count changed also updates its access time (relatime), which costs
# each command the same, so the floor has to pay it too.
rows=(floor)
time_cmd floor "$floor_cmd" "$fresh_cmd"
fresh; peak floor "$work" "$floor" "${area_dirs[@]}"
if [ $with_gumbit = 1 ]; then
  rows+=(nokill clear)
  time_cmd nokill "$nokill_cmd" "$fresh_cmd"
  fresh; peak nokill "$work" "$gumbit" CLEAR NOKILL
  time_cmd clear "$clear_cmd" "$fresh_cmd"
  fresh; peak clear "$work" "$gumbit" CLEAR
fi
rows+=(grep)
time_cmd grep "$grep_cmd" "$fresh_cmd"
fresh; peak grep "$work" grep -l -i -F -f names.txt -r areas
if [ $have_rg = 1 ]; then
  rows+=(rg)
  time_cmd rg "$rg_cmd" "$fresh_cmd"
  fresh; peak rg "$work" rg -l -i -F -a -f names.txt -j1 areas
fi
rows+=(reused)
time_cmd reused "$reused_cmd"
peak reused "$corpus" "$floor" "${corpus_dirs[@]}"
rm -rf "$work"

python3 - "$out" "$tag" "$runs" "${rows[@]}" <<'EOF' | tee "$dir/results-$tag.txt"
import os, statistics, sys
out, tag, runs, rows = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
label = {
    "floor": "I/O floor (list, open, fstat, read, close)",
    "nokill": "gumbit CLEAR NOKILL",
    "clear": "gumbit CLEAR (deletes the hits)",
    "grep": "grep -l -i -F -f, C locale",
    "rg": "rg -l -i -F -a -f -j1",
    "reused": "I/O floor, tree read before (no fresh copy)",
}
med, rss = {}, {}
for r in rows:
    ts = [float(x) for x in open(os.path.join(out, "time-%s.txt" % r)) if x.strip()]
    med[r] = (statistics.median(ts), min(ts), max(ts))
    kb = open(os.path.join(out, "rss-%s.kb" % r)).read().strip()
    rss[r] = "%.1f" % (int(kb) / 1024) if kb else "-"
print("corpus %s, %s runs each after one warm-up, warm cache, each run in "
      "a fresh hard-linked copy (last row: no copy)" % (tag, runs))
print("| command | median s | min s | max s | ratio to floor | peak RSS MiB |")
print("|---|---|---|---|---|---|")
for r in rows:
    m, lo, hi = med[r]
    print("| %s | %.3f | %.3f | %.3f | %.2f | %s |" % (
        label[r], m, lo, hi, m / med["floor"][0], rss[r]))
if "nokill" in med:
    g = med["nokill"][0]
    print()
    print("gumbit CLEAR NOKILL: %.2f x floor (target at most 1.3); "
          "grep / gumbit %.2f (target at least 2.5)%s; peak RSS %s MiB "
          "(target at most 16)" % (
              g / med["floor"][0], med["grep"][0] / g,
              "; rg / gumbit %.2f (target at least 2)" % (med["rg"][0] / g)
              if "rg" in med else "", rss["nokill"]))
EOF
