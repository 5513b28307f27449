#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the removal of the registered folder on the real program from
outside, under the X display set in the environment:

  removal_timing.py BIN RUN_DIR EXPECTED_SONGS TAIL_SECONDS

RUN_DIR holds a scanned library (settings.json with one registered folder and
its music_db.db). The program is started there and left to settle (the title
shows EXPECTED_SONGS and the process has gone quiet); then the folder is
removed through the real menu: a press on the "フォルダ解除 ∨" button (found
by its red text) and a click on the menu's first entry (found by its red
highlight under the pointer). From that click on, the volume bar is clicked
every ~100 ms until TAIL_SECONDS after the title shows the empty library.

Prints one line of key=value figures:
  settle_s        exec to the settled window
  removed_s       the entry's click to the title " - フォルダ未選択"
  probes, answered, max_ms, p50_ms, p95_ms
                  the volume-bar clicks from the entry's click on, each timed
                  until settings.json shows the new volume (5000 ms when
                  unanswered after 5 s)
  drawn, drawn_max_ms, drawn_p95_ms
                  the same clicks timed until the volume bar on the screen
                  shows the new volume: the window's own answer, apart from
                  the disk
  rows, folders   songs left in music_db.db and folders left in settings.json
                  once the program has closed
Each click is also written to RUN_DIR/clicks.txt: its start in seconds after
the entry's click, its latency, its start on the monotonic clock and its
drawn latency.
"""
import json
import os
import sqlite3
import subprocess
import sys
import threading
import time

from xtiming import (REMOVAL_RED, VolumeClicker, find_volume_track, geometry, give_up, latency_summary, pixel,
                     removal_button_box, screenshot, sh, start_program, title_of, wait_quiet)

BIN, RUN_DIR, EXPECTED, TAIL_S = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SETTINGS = os.path.join(RUN_DIR, "settings.json")
EMPTY_TITLE = " - フォルダ未選択"
PERIOD_S = 0.1


def drawn_summary(values):
    s = sorted(values)
    if not s:
        return "drawn=0 drawn_max_ms=None drawn_p95_ms=None"
    return f"drawn={len(s)} drawn_max_ms={s[-1]:.0f} drawn_p95_ms={s[min(len(s) - 1, int(len(s) * 0.95))]:.0f}"


def find_removal_button(win):
    """Centre of the red text in the window's top 150 pixels."""
    box = removal_button_box(win)
    if box is None:
        return None
    left, right, top, bottom = box
    return (left + right) // 2, (top + bottom) // 2


def open_menu_on_first_entry(button):
    """Presses the button, then moves the pointer down through the menu that
    opens at it until an entry lights up red under the pointer. Returns the
    pointer position or None."""
    x, y = button
    sh("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
    time.sleep(0.05)
    sh("xdotool", "mouseup", "1")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for dy in (12, 8, 16, 20):
            px, py = x + 40, y + dy
            sh("xdotool", "mousemove", str(px), str(py))
            time.sleep(0.1)
            shot = screenshot()
            # the highlight runs across the entry, left of the pointer too
            if all(pixel(shot, px + dx, py) == REMOVAL_RED for dx in (-30, -20, 40)):
                return px, py
        time.sleep(0.2)
    return None


proc, win, t0 = start_program(BIN, RUN_DIR)
if win is None:
    give_up(proc, "no window")
while f"{EXPECTED}曲読み込み完了" not in title_of(win):
    if time.monotonic() - t0 > 600:
        give_up(proc, f"title never showed {EXPECTED} songs: {title_of(win)}")
    time.sleep(0.05)
wait_quiet(proc.pid, time.monotonic() + 300)
settle_s = time.monotonic() - t0

track = find_volume_track(win)
button = find_removal_button(win)
if track is None or button is None:
    give_up(proc, f"volume bar {track} or removal button {button} not found in {geometry(win)}")
entry = open_menu_on_first_entry(button)
if entry is None:
    give_up(proc, "the folder-removal menu did not open")

# The title is watched on its own thread so that its time is not bound to
# the clicks' rhythm.
removed_at = []


def watch_title():
    while not removed_at and time.monotonic() - clicked < 600:
        if title_of(win).endswith(EMPTY_TITLE):
            removed_at.append(time.monotonic())
        time.sleep(0.01)


sh("xdotool", "mousedown", "1")
clicked = time.monotonic()
sh("xdotool", "mouseup", "1")
watcher = threading.Thread(target=watch_title, daemon=True)
watcher.start()

clicker = VolumeClicker(track, SETTINGS)
latencies, drawn_latencies = [], []
trace = open(os.path.join(RUN_DIR, "clicks.txt"), "w")
while time.monotonic() - clicked < 600:
    if removed_at and time.monotonic() > removed_at[0] + TAIL_S:
        break
    slot = time.monotonic()
    latencies.append(clicker.click())
    drawn = clicker.drawn_ms
    if drawn is not None:
        drawn_latencies.append(drawn)
    trace.write(f"{slot - clicked:.3f} {latencies[-1]:.0f} {slot:.3f} {drawn if drawn is None else round(drawn)}\n")
    time.sleep(max(0.0, PERIOD_S - (time.monotonic() - slot)))
watcher.join(timeout=1)
trace.close()
removed_s = removed_at[0] - clicked if removed_at else None

wait_quiet(proc.pid, time.monotonic() + 60)
sh("wmctrl", "-i", "-c", win)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()

try:
    with sqlite3.connect(os.path.join(RUN_DIR, "music_db.db")) as db:
        rows = db.execute("SELECT COUNT(*) FROM songs").fetchone()[0]
except sqlite3.Error:
    rows = None
try:
    with open(SETTINGS, encoding="utf-8") as f:
        folders = len(json.load(f).get("music_folders", []))
except (OSError, ValueError):
    folders = None
print(f"settle_s={settle_s:.3f} removed_s={removed_s if removed_s is None else round(removed_s, 3)} "
      f"{latency_summary(latencies)} {drawn_summary(drawn_latencies)} rows={rows} folders={folders}")
