#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times wheel turns over the album grid right after the start of the real
program, from outside, under the X display set in the environment:

  grid_wheel_timing.py BIN RUN_DIR EXPECTED_SONGS PROBE_SECONDS

RUN_DIR holds a scanned library. As soon as the window shows its volume bar,
the "アルバム表示" button is pressed (found as the orange text right of the red
"フォルダ解除 ∨"); then, for PROBE_SECONDS, every ~100 ms the wheel is turned
one step down over the middle of the right pane and the volume bar is clicked
at once. The window handles its input in order, so the bar shows the click
only once the wheel turn has been handled: each probe is timed from the wheel
turn until the bar on the screen shows the new volume.

Prints one line of key=value figures:
  grid_s          exec to the press on "アルバム表示"
  grid_shown      1 when the list's headings had given way to the grid
  probes, drawn, drawn_max_ms, drawn_p50_ms, drawn_p95_ms
                  the wheel-and-click probes and how many the bar showed
                  (one unseen after 5 s counts as 5000 ms)
  done_s          exec to the title with the song count
"""
import os
import subprocess
import sys
import time

from xtiming import (UNANSWERED_MS, VolumeClicker, find_volume_track, geometry, give_up, orange, pixel,
                     removal_button_box, screenshot, sh, start_program, title_of, wait_quiet)

BIN, RUN_DIR, EXPECTED, PROBE_S = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SETTINGS = os.path.join(RUN_DIR, "settings.json")
HEADING_GREY = (0x2B, 0x2B, 0x2B)  # the list's headings; the grid is #1e1e1e
PERIOD_S = 0.1


def toolbar_buttons(win):
    """(removal text box, album-view text centre) from one screenshot."""
    box = removal_button_box(win)
    if box is None:
        return None, None
    left, right, top, bottom = box
    shot = screenshot()
    # The next button's text sits 26 px on (inner spaces and the margin).
    amber = [x for y in range(top, bottom + 1) for x in range(right + 5, right + 125)
             if orange(pixel(shot, x, y))]
    if len(amber) < 20:
        return (left, right, top, bottom), None
    return (left, right, top, bottom), ((min(amber) + max(amber)) // 2, (top + bottom) // 2)


proc, win, t0 = start_program(BIN, RUN_DIR)
if win is None:
    give_up(proc, "no window")
track = None
while track is None and time.monotonic() - t0 < 60:
    track = find_volume_track(win)
removal, album = None, None
while album is None and time.monotonic() - t0 < 60:
    removal, album = toolbar_buttons(win)
if track is None or album is None:
    give_up(proc, f"volume bar {track} or album-view button {album} not found in {geometry(win)}")

(ox, oy), (ww, wh) = geometry(win)
grid_point = (removal[0] + (ox + ww - removal[0]) // 2, oy + wh // 2)
heading_point = (removal[0], removal[3] + 55)  # under the toolbar, on the list's headings
sh("xdotool", "mousemove", str(album[0]), str(album[1]), "mousedown", "1")
grid_s = time.monotonic() - t0
sh("xdotool", "mouseup", "1")


def wheel():
    sh("xdotool", "mousemove", str(grid_point[0]), str(grid_point[1]), "mousedown", "5", "mouseup", "5")


clicker = VolumeClicker(track, SETTINGS)
drawn, done_s = [], None
probe_end = time.monotonic() + PROBE_S
while time.monotonic() < probe_end:
    slot = time.monotonic()
    clicker.click(lead=wheel)
    drawn.append(clicker.drawn_ms if clicker.drawn_ms is not None else UNANSWERED_MS)
    if done_s is None and f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    time.sleep(max(0.0, PERIOD_S - (time.monotonic() - slot)))
grid_shown = int(pixel(screenshot(), *heading_point) != HEADING_GREY)
while done_s is None and time.monotonic() - t0 < 600:
    if f"{EXPECTED}曲読み込み完了" in title_of(win):
        done_s = time.monotonic() - t0
    time.sleep(0.05)

wait_quiet(proc.pid, time.monotonic() + 120)
sh("wmctrl", "-i", "-c", win)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()

s = sorted(drawn)
seen = sum(1 for v in drawn if v < UNANSWERED_MS)
print(f"grid_s={grid_s:.3f} grid_shown={grid_shown} probes={len(s)} drawn={seen} "
      f"drawn_max_ms={s[-1]:.0f} drawn_p50_ms={s[len(s) // 2]:.0f} "
      f"drawn_p95_ms={s[min(len(s) - 1, int(len(s) * 0.95))]:.0f} "
      f"done_s={done_s if done_s is None else round(done_s, 3)}")
