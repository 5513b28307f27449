#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The cost of one start of the real program on a library that has not
changed since the last run, measured from outside, under the X display set in
the environment: run from the program's working directory.

  start_cost.py BIN RUN_DIR EXPECTED_SONGS IDLE_SECONDS [strace]

Prints one line of key=value figures:
  done_s        exec to the title with the song count
  cpu_s         CPU time of the whole process (every thread) from exec until it
                has gone quiet after the start-up scan
  rchar_mb      bytes the process read through read() and friends until then
  idle_cpu_ms   CPU time over the next IDLE_SECONDS of doing nothing
With "strace" the start runs under strace instead (slower; no CPU figures):
  audio_opens   opens of audio files (reading a file's contents needs one)
  audio_stats   stat calls on audio files
"""
import os
import re
import subprocess
import sys
import time

from xtiming import cpu_ticks, find_window, sh, title_of, wait_quiet

BIN, RUN_DIR, EXPECTED, IDLE_S = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
TRACE = len(sys.argv) > 5 and sys.argv[5] == "strace"
AUDIO = re.compile(r'"[^"]*\.(mp3|flac|m4a|wav|ogg)"', re.IGNORECASE)
hz = os.sysconf("SC_CLK_TCK")


def io_of(pid):
    with open(f"/proc/{pid}/io") as f:
        return dict(line.split(": ") for line in f.read().split("\n") if line)


trace_file = os.path.join(RUN_DIR, "trace.txt")
cmd = [BIN]
if TRACE:
    cmd = ["strace", "-f", "-qq", "-e", "trace=openat,open,stat,lstat,newfstatat,statx,fstatat64", "-o",
           trace_file, BIN]
t0 = time.monotonic()
proc = subprocess.Popen(cmd, cwd=RUN_DIR, stdout=open(os.path.join(RUN_DIR, "out.txt"), "w"),
                        stderr=open(os.path.join(RUN_DIR, "err.txt"), "w"))
win = None
while win is None and time.monotonic() - t0 < 120:
    win = find_window()
    time.sleep(0.01)
done_s = None
while win and time.monotonic() - t0 < 600:
    if f" - {EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
        break
    time.sleep(0.02)
if done_s is None:
    print(f"error=no count title ({title_of(win) if win else 'no window'})")
    proc.kill()
    sys.exit(1)

# The program itself (under strace, its child).
pid = proc.pid
if TRACE:
    kids = sh("pgrep", "-P", str(proc.pid)).split()
    pid = int(kids[0]) if kids else proc.pid
wait_quiet(pid, time.monotonic() + 120)
line = f"done_s={done_s:.2f}"
if not TRACE:
    cpu_s = cpu_ticks(pid) / hz
    rchar = int(io_of(pid)["rchar"])
    time.sleep(IDLE_S)
    idle_ms = (cpu_ticks(pid) / hz - cpu_s) * 1000
    line += f" cpu_s={cpu_s:.2f} rchar_mb={rchar / 1e6:.1f} idle_cpu_ms={idle_ms:.0f}"
subprocess.run(["wmctrl", "-i", "-c", win])
try:
    proc.wait(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
if TRACE:
    opens = stats = 0
    with open(trace_file, errors="replace") as f:
        for row in f:
            if not AUDIO.search(row):
                continue
            if "open" in row.split("(")[0]:
                opens += 1
            else:
                stats += 1
    os.remove(trace_file)
    line += f" audio_opens={opens} audio_stats={stats}"
print(line)
