#!/usr/bin/env python3
"""Times commands in rounds: every round runs each command once, in the
order given, each after its own preparation (outside the timing), so that
commands compared with one another run side by side and share whatever the
machine does meanwhile. One warm-up round comes first and is not kept.

    paired.py PLAN.json OUT.json

PLAN.json: {"rounds": N, "warmup": 0 or 1, "commands": [{"name": ...,
"argv": [...], "cwd": DIR, "prepare": SHELL-TEXT or null}, ...]}.
OUT.json: {"NAME": [seconds of round 1, round 2, ...], ...}. Standard input
is /dev/null, standard output and error are thrown away; a command that
exits non-zero is timed all the same and named on standard error.
"""
import json
import subprocess
import sys
import time


def run_once(command):
    if command.get("prepare"):
        subprocess.run(["sh", "-c", command["prepare"]], check=True)
    start = time.perf_counter()
    done = subprocess.run(command["argv"], cwd=command.get("cwd"),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        print("paired.py: %s exited with %d" % (command["name"],
                                                done.returncode),
              file=sys.stderr)
    return seconds


def main():
    plan = json.load(open(sys.argv[1]))
    commands = plan["commands"]
    times = {c["name"]: [] for c in commands}
    rounds = plan["rounds"]
    warmup = plan.get("warmup", 1)
    for r in range(warmup + rounds):
        for c in commands:
            t = run_once(c)
            if r >= warmup:
                times[c["name"]].append(t)
        print("round %d of %d done" % (r + 1, warmup + rounds),
              file=sys.stderr)
    json.dump(times, open(sys.argv[2], "w"), indent=1)


if __name__ == "__main__":
    main()
