#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times one start of the real program from outside, under the X display set
in the environment: run from the program's working directory.

  scale_timing.py BIN RUN_DIR EXPECTED_SONGS PROBE_SECONDS

Prints one line of key=value figures:
  window_s        exec to the main window being mapped
  usable_s        exec to the first volume-bar click the window answered
  done_s          exec to the title with the song count
  probes, answered, max_ms, p50_ms, p95_ms
                  clicks on the volume bar during the first PROBE_SECONDS after
                  the window came up (start-up, scan, cover preload), each timed
                  until settings.json shows the new volume; a click unanswered
                  after 5 s counts as 5000 ms
  rss_mb, hwm_mb  VmRSS once the process has gone quiet (under 2% of a core
                  for a second), and VmHWM (the peak) at that moment
  idle_s, cpu_s   exec to the start of that quiet second, and the CPU seconds
                  (user and system, every thread) used until then
A frozen window answers no click until it thaws: the latencies show freezes.
"""
import os
import subprocess
import sys
import time

from xtiming import (VolumeClicker, cpu_ticks, find_volume_track, geometry, latency_summary, sh,
                     start_program, status_mb, title_of, wait_quiet)

BIN, RUN_DIR, EXPECTED, PROBE_S = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SETTINGS = os.path.join(RUN_DIR, "settings.json")


proc, win, t0 = start_program(BIN, RUN_DIR)
window_s = time.monotonic() - t0
track = None
while track is None and time.monotonic() - t0 < 60:
    track = find_volume_track(win)
if track is None:
    print(f"error=no volume bar found in window {win} at {geometry(win)}")
    proc.kill()
    sys.exit(1)

latencies, usable_s, done_s = [], None, None
probe_end = time.monotonic() + PROBE_S
clicker = VolumeClicker(track, SETTINGS)
while time.monotonic() < probe_end or (usable_s is None and time.monotonic() - t0 < 120):
    ms = clicker.click()
    latencies.append(ms)
    if clicker.answered_at is not None and usable_s is None:
        usable_s = clicker.answered_at - t0
    if done_s is None and f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    time.sleep(0.05)
while done_s is None and time.monotonic() - t0 < 600:
    if f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    time.sleep(0.05)

# Quiet: under 2 % of a core for a whole second.
wait_quiet(proc.pid, t0 + 600)
idle_s = time.monotonic() - 1.0 - t0
cpu_s = cpu_ticks(proc.pid) / os.sysconf("SC_CLK_TCK")
rss, hwm = status_mb(proc.pid, "VmRSS"), status_mb(proc.pid, "VmHWM")
sh("wmctrl", "-i", "-c", win)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()

print(f"window_s={window_s:.3f} usable_s={usable_s if usable_s is None else round(usable_s, 3)} "
      f"done_s={done_s if done_s is None else round(done_s, 3)} {latency_summary(latencies)} "
      f"rss_mb={rss:.0f} hwm_mb={hwm:.0f} idle_s={idle_s:.2f} cpu_s={cpu_s:.2f}")
