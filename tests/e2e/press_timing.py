#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times presses in the real program once its start has settled, from
outside, under the X display set in the environment:

  press_timing.py BIN RUN_DIR EXPECTED_SONGS ROUNDS

RUN_DIR holds a scanned library. After the title shows the song count and the
process has gone quiet, ROUNDS rounds of presses follow, each: the "タイトル"
heading (sort by title, then the other way), the "アルバム" heading, the
"曲順" heading (back to library order), "アルバム表示" (grid on), again (grid
off); then the filter field menu to "タイトル" (its first entry, chosen with the
keys once the menu is open), the value menu opened (timed until it is on the
screen) and closed with Escape, its first value chosen, "すべて" chosen, and
the field menu back to "ジャンル". Each other press is followed at once by a
click on the volume bar; the window handles its input in order, so the bar
shows the click only once the press has been handled and drawn: each press is
timed from the press until the bar on the screen shows the new volume (a few
ms more than the press alone).

Prints one line of key=value figures:
  settled_rss_mb  VmRSS once quiet after the start
  <press>_first_ms, <press>_ms
                  the first press of each kind, and the median of all of them
                  (sort_title, sort_album, sort_track, grid_on, grid_off,
                  field_title, value_open, value_first, value_all, field_genre)
  max_ms          the slowest press
  early_cover_ms  the grid pressed as soon as the title shows the count: from
                  that press until the first card shows a cover (None: not
                  within 5 s), including the search for where that card is;
                  then the grid is pressed off again
  early_screen_ms the same press, until no card on the screen shows the
                  placeholder (the cover centres of the first header's rows
                  that fit in the window, sampled every 5 ms)
  cover_ms, screen_ms
                  the same two for the last grid-on press of the rounds
  after_rss_mb    VmRSS once quiet after the presses
"""
import os
import statistics
import subprocess
import sys
import time

from xtiming import (UNANSWERED_MS, ScreenPixels, VolumeClicker, find_volume_track, geometry, give_up, orange,
                     pixel, removal_button_box, screenshot, sh, start_program, status_mb, title_of, wait_quiet)

BIN, RUN_DIR, EXPECTED, ROUNDS = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
SETTINGS = os.path.join(RUN_DIR, "settings.json")
PLACEHOLDER = (45, 45, 45)


def white(p):
    return min(p) >= 200


def heading_centres(shot, y, x_from, x_to):
    """Centres of the white heading texts along row band y, left to right."""
    xs = sorted({x for yy in range(y - 6, y + 7) for x in range(x_from, x_to) if white(pixel(shot, x, yy))})
    groups, start, last = [], None, None
    for x in xs:
        if start is None:
            start = last = x
        elif x - last > 12:
            groups.append((start + last) // 2)
            start = last = x
        else:
            last = x
    if start is not None:
        groups.append((start + last) // 2)
    return groups


proc, win, t0 = start_program(BIN, RUN_DIR)
if win is None:
    give_up(proc, "no window")
track = None
while track is None and time.monotonic() - t0 < 60:
    track = find_volume_track(win)
removal = None
while removal is None and time.monotonic() - t0 < 60:
    removal = removal_button_box(win)
if track is None or removal is None:
    give_up(proc, f"volume bar {track} or removal button {removal} not found")
while f"{EXPECTED}曲読み込み完了" not in title_of(win) and time.monotonic() - t0 < 600:
    time.sleep(0.05)

shot = screenshot()
left, right, top, bottom = removal
# The album-view button's text sits right of the removal button's.
amber = [x for y in range(top, bottom + 1) for x in range(right + 5, right + 125) if orange(pixel(shot, x, y))]
if len(amber) < 20:
    give_up(proc, "no album-view button")
album_button = ((min(amber) + max(amber)) // 2, (top + bottom) // 2)
w, h = shot[0], shot[1]
pixels = ScreenPixels()


def amber_spans(shot, y0, y1, x_from, x_to):
    """(left, right) of the orange text runs within rows y0..y1, left to right."""
    xs = sorted({x for yy in range(y0, y1 + 1) for x in range(x_from, x_to) if orange(pixel(shot, x, yy))})
    spans = []
    for x in xs:
        if spans and x - spans[-1][1] <= 12:
            spans[-1][1] = x
        else:
            spans.append([x, x])
    return spans


def keys(*names):
    def go():
        sh("xdotool", "key", "--delay", "0", *names)
    return go


def press(point):
    def go():
        sh("xdotool", "mousemove", str(point[0]), str(point[1]), "mousedown", "1", "mouseup", "1")
    return go


def find_cover_point():
    """The first card's cover centre on the screen, found by its header: the
    first header's text starts 20 in from the grid's left and is centred 35
    below its top; the card's cover is centred at (95, 135)."""
    x0, y0, cw, ch = max(0, left - 200), bottom + 30, 600, 200
    s = screenshot(f"{cw}x{ch}+{x0}+{y0}")
    spots = [(x, y) for y in range(s[1]) for x in range(s[0]) if orange(pixel(s, x, y))]
    if not spots:
        return None
    hy = min(y for _, y in spots)
    line = [(x, y) for x, y in spots if y - hy < 20]
    hx = min(x for x, _ in line)
    mid = (min(y for _, y in line) + max(y for _, y in line)) // 2
    return x0 + hx + 75, y0 + mid + 100


def cover_after(sent, point):
    """Milliseconds from `sent` until the cover centre shows neither the
    placeholder nor the grid's background (None: not within 5 s)."""
    while point and time.monotonic() - sent < 5.0:
        p = pixels.get(*point)
        if p != PLACEHOLDER and p != (0x1E, 0x1E, 0x1E):
            return (time.monotonic() - sent) * 1000.0
        time.sleep(0.005)
    return None


def screen_points(first):
    """The cover centres of the cards on the screen, from the first card's:
    165 apart across, 225 down, within the window (clear of its bottom bar)."""
    if not first:
        return []
    (wx, wy), (ww, wh) = geometry(win)
    cols = range(0, (wx + ww - 90 - first[0]) // 165 + 1)
    rows = range(0, (wy + wh - 200 - first[1]) // 225 + 1)
    return [(first[0] + 165 * c, first[1] + 225 * r) for r in rows for c in cols]


def covers_after(sent, points):
    """Milliseconds from `sent` until none of `points` shows the placeholder,
    once the first of them shows a cover (None: not within 5 s)."""
    if cover_after(sent, points[0] if points else None) is None:
        return None
    while time.monotonic() - sent < 5.0:
        if all(pixels.get(*p) != PLACEHOLDER for p in points):
            return (time.monotonic() - sent) * 1000.0
        time.sleep(0.005)
    return None


clicker = VolumeClicker(track, SETTINGS)
early_sent = time.monotonic()
clicker.click(lead=press(album_button))
# Found after the press, so this one includes the search (a few tens of ms).
cover_point = find_cover_point()
early_cover_ms = cover_after(early_sent, cover_point)
on_screen = screen_points(cover_point)
early_screen_ms = covers_after(early_sent, on_screen)
clicker.click(lead=press(album_button))

wait_quiet(proc.pid, time.monotonic() + 300)
settled = status_mb(proc.pid, "VmRSS")
shot = screenshot()
heading_y = bottom + 55
heads = heading_centres(shot, heading_y, 0, w)
# アート, 曲順, タイトル, アルバム, アーティスト, ジャンル
if len(heads) < 6:
    give_up(proc, f"headings {heads} at y {heading_y}")
points = {"sort_track": (heads[1], heading_y), "sort_title": (heads[2], heading_y),
          "sort_album": (heads[3], heading_y), "grid_on": album_button, "grid_off": album_button}

# The two selector buttons are the toolbar's last orange texts, "ジャンル ∨" and
# "すべて ∨" (their labels are white); the group keeps to the right edge.
selectors = amber_spans(shot, top - 4, bottom + 4, album_button[0] + 100, w)
if len(selectors) < 2:
    give_up(proc, f"filter selectors {selectors}")
field_button = (selectors[-2][1] - 4, (top + bottom) // 2)
value_button = (selectors[-1][1] - 4, (top + bottom) // 2)


def open_menu(point):
    press(point)()
    time.sleep(0.4)


filter_presses = [  # (kind, menu to open first or None, keys, or the press itself)
    ("field_title", field_button, keys("Down", "Return")),
    ("value_first", value_button, keys("Down", "Down", "Return")),
    ("value_all", value_button, keys("Down", "Return")),
    ("field_genre", field_button, keys("Down", "Down", "Down", "Down", "Return")),
]
times = {k: [] for k in list(points) + ["value_open"] + [f[0] for f in filter_presses]}
cover_ms = screen_ms = None
order = ["sort_title", "sort_title", "sort_album", "sort_track", "grid_on", "grid_off"]
for r in range(ROUNDS):
    for kind in order:
        sent = time.monotonic()
        clicker.click(lead=press(points[kind]))
        times[kind].append(clicker.drawn_ms if clicker.drawn_ms is not None else UNANSWERED_MS)
        if r == ROUNDS - 1 and kind == "grid_on":
            cover_ms = cover_after(sent, cover_point)
            screen_ms = covers_after(sent, on_screen)
        time.sleep(0.2)
    # The value menu opened: from the press until the list is on the screen
    # (it opens at the press point), then closed with the key.
    probe = (value_button[0] + 8, value_button[1] + 12)
    before = pixels.get(*probe)
    sent = time.monotonic()
    press(value_button)()
    shown = None
    while time.monotonic() - sent < 5.0:
        if pixels.get(*probe) != before:
            shown = (time.monotonic() - sent) * 1000.0
            break
        time.sleep(0.002)
    times["value_open"].append(shown if shown is not None else UNANSWERED_MS)
    keys("Escape")()
    time.sleep(0.3)
    for kind, menu, lead in filter_presses:
        if menu is not None:
            open_menu(menu)
        clicker.click(lead=lead)
        times[kind].append(clicker.drawn_ms if clicker.drawn_ms is not None else UNANSWERED_MS)
        time.sleep(0.2)
        if r == 0 and kind == "value_first" and os.environ.get("PRESS_SHOT"):
            sh("import", "-window", "root", os.environ["PRESS_SHOT"])  # to check what the keys chose

wait_quiet(proc.pid, time.monotonic() + 120)
after = status_mb(proc.pid, "VmRSS")
sh("wmctrl", "-i", "-c", win)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()

parts = [f"settled_rss_mb={settled:.0f}"]
for kind in times:
    parts.append(f"{kind}_first_ms={times[kind][0]:.0f} {kind}_ms={statistics.median(times[kind]):.0f}")
parts.append(f"max_ms={max(max(v) for v in times.values()):.0f}")
parts.append(f"early_cover_ms={None if early_cover_ms is None else round(early_cover_ms)}")
parts.append(f"early_screen_ms={None if early_screen_ms is None else round(early_screen_ms)}")
parts.append(f"cover_ms={None if cover_ms is None else round(cover_ms)}")
parts.append(f"screen_ms={None if screen_ms is None else round(screen_ms)}")
parts.append(f"screen_cards={len(on_screen)}")
parts.append(f"after_rss_mb={after:.0f}")
print(" ".join(parts))
