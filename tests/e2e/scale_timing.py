#!/usr/bin/env python3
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
A frozen window answers no click until it thaws: the latencies show freezes.
"""
import json
import os
import subprocess
import sys
import time

BIN, RUN_DIR, EXPECTED, PROBE_S = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SETTINGS = os.path.join(RUN_DIR, "settings.json")
TRACK_LEFT, TRACK_RIGHT = 4, 116  # the volume bar's track in its canvas


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def find_window():
    for line in sh("wmctrl", "-l").splitlines():
        if "Music Player Velmora" in line:
            return line.split()[0]
    return None


def title_of(win):
    for line in sh("wmctrl", "-l").splitlines():
        parts = line.split(None, 3)
        if parts and parts[0] == win:
            return parts[3] if len(parts) > 3 else ""
    return ""


def geometry(win):
    out = sh("xdotool", "getwindowgeometry", str(int(win, 16)))
    pos = size = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Position:"):
            pos = tuple(int(v) for v in line.split()[1].split(","))
        if line.startswith("Geometry:"):
            size = tuple(int(v) for v in line.split()[1].split("x"))
    return pos, size


def screenshot(crop=None):
    """The screen (or the crop "WxH+X+Y" of it) as (width, height, RGB bytes)."""
    cmd = ["import", "-window", "root"] + (["-crop", crop] if crop else []) + ["-depth", "8", "ppm:-"]
    data = subprocess.run(cmd, capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:]


GREY_RUN = bytes([0x55]) * (3 * 20)


def find_volume_track(win):
    """Screen (x, y) of the volume track's left end: the right-most run of the
    track grey (#555555) in the bottom bar, with the orange fill at its left.
    Only the bottom-right of the window is grabbed, and only rows holding a run
    of grey are looked at pixel by pixel (the volume stays under 80 %: the runs
    start at 20 and click 30 and 70), so that a look costs little more than
    the grab: the first click follows the first paint of the bar closely."""
    (ox, oy), (ww, wh) = geometry(win)
    x0, y0 = max(0, ox + ww // 2), max(0, oy + wh - 150)
    w, h, px = screenshot(f"{ox + ww - x0}x{oy + wh - y0}+{x0}+{y0}")

    def orange(c):
        return c[0] > 200 and 80 < c[1] < 150 and c[2] < 60

    for y in range(h - 1, -1, -1):
        row = px[y * w * 3:(y + 1) * w * 3]
        if GREY_RUN not in row:
            continue
        xs = [x for x in range(w)
              if row[3 * x:3 * x + 3] == b"\x55\x55\x55" or orange(row[3 * x:3 * x + 3])]
        if len(xs) < 100 or max(xs) - min(xs) > 130:
            continue  # not the volume track (the seek bar is much longer)
        return x0 + min(xs), y0 + y
    return None


def volume():
    try:
        with open(SETTINGS, encoding="utf-8") as f:
            return json.load(f).get("volume")
    except (OSError, ValueError):
        return None


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return int(parts[11]) + int(parts[12])


def status_mb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


t0 = time.monotonic()
proc = subprocess.Popen([BIN], cwd=RUN_DIR, stdout=open(os.path.join(RUN_DIR, "out.txt"), "w"),
                        stderr=open(os.path.join(RUN_DIR, "err.txt"), "w"))
win = None
while win is None and time.monotonic() - t0 < 60:
    win = find_window()
    if win is None:
        time.sleep(0.01)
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
n = 0
saved = volume()
flip = saved is not None and abs(saved - 30) <= 2
while time.monotonic() < probe_end or (usable_s is None and time.monotonic() - t0 < 120):
    before = volume()
    # Alternate between two points of the track: 30 % and 70 %, starting with
    # the one the saved volume is not at: an earlier run may have left about
    # 30, and a click that leaves the volume as it was is never seen.
    frac = 0.3 if (n % 2 == 0) != flip else 0.7
    want = round(frac * 100)
    x = track[0] + int(frac * (TRACK_RIGHT - TRACK_LEFT))
    sh("xdotool", "mousemove", str(x), str(track[1]))
    sent = time.monotonic()  # includes starting xdotool: see idle_ms
    sh("xdotool", "mousedown", "1")
    answered = False
    while time.monotonic() - sent < 5.0:
        v = volume()
        if v is not None and v != before and abs(v - want) <= 2:
            answered = True
            break
        time.sleep(0.002)
    got = time.monotonic()
    sh("xdotool", "mouseup", "1")
    latencies.append((got - sent) * 1000.0 if answered else 5000.0)
    if answered and usable_s is None:
        usable_s = got - t0
    if done_s is None and f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    n += 1
    time.sleep(0.05)
while done_s is None and time.monotonic() - t0 < 600:
    if f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    time.sleep(0.05)

# Quiet: under 2 % of a core for a whole second.
hz = os.sysconf("SC_CLK_TCK")
quiet_since = time.monotonic()
last = cpu_ticks(proc.pid)
while time.monotonic() - t0 < 600:
    time.sleep(0.25)
    now = cpu_ticks(proc.pid)
    if (now - last) / hz > 0.02 * 0.25:
        quiet_since = time.monotonic()
    last = now
    if time.monotonic() - quiet_since >= 1.0:
        break
rss, hwm = status_mb(proc.pid, "VmRSS"), status_mb(proc.pid, "VmHWM")
sh("wmctrl", "-i", "-c", win)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()

s = sorted(latencies)
answered = sum(1 for v in latencies if v < 5000.0)
print(f"window_s={window_s:.3f} usable_s={usable_s if usable_s is None else round(usable_s, 3)} "
      f"done_s={done_s if done_s is None else round(done_s, 3)} probes={len(s)} answered={answered} "
      f"max_ms={s[-1]:.0f} p50_ms={s[len(s) // 2]:.0f} p95_ms={s[min(len(s) - 1, int(len(s) * 0.95))]:.0f} "
      f"rss_mb={rss:.0f} hwm_mb={hwm:.0f}")
