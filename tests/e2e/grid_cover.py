#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds the album grid's cover of the test album in a screenshot (binary PPM).

The cover has a red frame around one-pixel black and white stripes:

  grid_cover.py SHOT OX OY X0 Y0 X1 Y1
    -> "left top width height stripes=N of M corner_steps=K of L"
  left/top/width/height: the bounding box of the red frame within the box
  (X0, Y0)-(X1, Y1), in client coordinates (origin OX, OY on the screen);
  stripes: neighbouring columns across the middle row, inside the frame, that
  differ by more than 100 in brightness;
  corner_steps: pairs of rows (2k, 2k + 1) at the top of the cover whose
  first cover column differs (none when the corner was scaled up from half).
"""
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from pixels import Shot  # noqa: E402


def is_red(c):  # the frame's (200, 40, 40); the orange header's edges have no blue
    return c is not None and 170 <= c[0] <= 230 and 15 <= c[1] <= 70 and 15 <= c[2] <= 70 and abs(c[1] - c[2]) < 20


def is_cover(c):  # anything but the pane's #1e1e1e
    return c is not None and max(abs(c[0] - 0x1E), abs(c[1] - 0x1E), abs(c[2] - 0x1E)) > 30


def main():
    shot = Shot(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    x0, y0, x1, y1 = (int(v) for v in sys.argv[4:8])
    xs, ys = [], []
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if is_red(shot.rgb(x, y)):
                xs.append(x)
                ys.append(y)
    if not xs:
        print("none")
        return
    left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
    w, h = right - left + 1, bottom - top + 1
    # Inside the frame (a seventh of the side) and clear of its edge.
    inner = w // 7 + 2
    mid = top + h // 2
    lum = [sum(shot.rgb(x, mid)) / 3 for x in range(left + inner, right - inner + 1)]
    stripes = sum(1 for a, b in zip(lum, lum[1:]) if abs(a - b) > 100)
    rows = h // 10
    first = []
    for y in range(top, top + rows):
        x = left
        while x <= right and not is_cover(shot.rgb(x, y)):
            x += 1
        first.append(x)
    steps = sum(1 for k in range(0, rows - 1, 2) if first[k] != first[k + 1])
    print(f"{left} {top} {w} {h} stripes={stripes} of {len(lum) - 1} corner_steps={steps} of {rows // 2}")


main()
