#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Pixel reading for the end-to-end checks, on a screenshot in binary PPM.

Coordinates are given in the window's client area: the origin (ox, oy) of
that area on the screen comes first on every command line.

  pixels.py at     SHOT OX OY X Y              -> rrggbb
  pixels.py runs   SHOT OX OY Y X0 X1          -> "count rrggbb" per run of one colour
  pixels.py vruns  SHOT OX OY X Y0 Y1          -> the same down a column
  pixels.py expect SHOT OX OY < "what x y rrggbb" lines -> ok/FAIL lines, exit 1 on a FAIL
  pixels.py box    SHOT OX OY X0 Y0 X1 Y1      -> "dominant=rrggbb bluish=N orange=N"
  pixels.py same   SHOT OX OY AX AY BX BY W H rrggbb
        -> "ref=N differ=M": of the W x H pixels at A that are rrggbb (ref),
           how many of those at B are not (differ)
  pixels.py textcols SHOT OX OY Y0 Y1 X0 X1 GAP
        -> "x0 x1" per group of columns holding coloured (orange or red) text,
           groups split where GAP or more columns hold none
"""
import sys
from collections import Counter


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: P6, width, height, maxval, each separated by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("not an 8-bit binary PPM: " + path)
    return int(fields[1]), int(fields[2]), data[pos:]


class Shot:
    def __init__(self, path, ox, oy):
        self.w, self.h, self.px = read_ppm(path)
        self.ox, self.oy = ox, oy

    def rgb(self, x, y):
        sx, sy = x + self.ox, y + self.oy
        if not (0 <= sx < self.w and 0 <= sy < self.h):
            return None
        i = (sy * self.w + sx) * 3
        return tuple(self.px[i:i + 3])


def hexc(c):
    return "none" if c is None else "%02x%02x%02x" % c


def runs(colours):
    out, prev, n = [], None, 0
    for c in colours:
        if c == prev:
            n += 1
        else:
            if n:
                out.append("%d %s" % (n, hexc(prev)))
            prev, n = c, 1
    if n:
        out.append("%d %s" % (n, hexc(prev)))
    return out


def coloured_text(c):
    return c is not None and c[0] - c[2] > 80 and c[0] > 120


def main():
    cmd, path, ox, oy = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    a = [int(v) if v.lstrip("-").isdigit() else v for v in sys.argv[5:]]
    s = Shot(path, ox, oy)
    if cmd == "at":
        print(hexc(s.rgb(a[0], a[1])))
    elif cmd == "runs":
        print("\n".join(runs(s.rgb(x, a[0]) for x in range(a[1], a[2] + 1))))
    elif cmd == "vruns":
        print("\n".join(runs(s.rgb(a[0], y) for y in range(a[1], a[2] + 1))))
    elif cmd == "expect":
        bad = 0
        for line in sys.stdin:
            parts = line.split()
            if not parts:
                continue
            what, x, y, want = " ".join(parts[:-3]), int(parts[-3]), int(parts[-2]), parts[-1].lower()
            got = hexc(s.rgb(x, y))
            if got == want:
                print("ok: %s: (%d, %d) is #%s" % (what, x, y, want))
            else:
                print("FAIL: %s: (%d, %d) is #%s, expected #%s" % (what, x, y, got, want))
                bad = 1
        sys.exit(bad)
    elif cmd == "box":
        x0, y0, x1, y1 = a[:4]
        cols = [s.rgb(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]
        cols = [c for c in cols if c is not None]
        dominant = Counter(cols).most_common(1)[0][0] if cols else None
        bluish = sum(1 for c in cols if c[2] - c[0] > 8)
        orange = sum(1 for c in cols if coloured_text(c))
        print("dominant=%s bluish=%d orange=%d" % (hexc(dominant), bluish, orange))
    elif cmd == "same":
        ax, ay, bx, by, w, h, want = a[:7]
        want = str(want).lower()
        ref = differ = 0
        for dy in range(h):
            for dx in range(w):
                if hexc(s.rgb(ax + dx, ay + dy)) == want:
                    ref += 1
                    if hexc(s.rgb(bx + dx, by + dy)) != want:
                        differ += 1
        print("ref=%d differ=%d" % (ref, differ))
    elif cmd == "textcols":
        y0, y1, x0, x1, gap = a[:5]
        groups, start, last = [], None, None
        for x in range(x0, x1 + 1):
            if any(coloured_text(s.rgb(x, y)) for y in range(y0, y1 + 1)):
                if start is None:
                    start = x
                elif x - last > gap:
                    groups.append((start, last))
                    start = x
                last = x
        if start is not None:
            groups.append((start, last))
        print("\n".join("%d %d" % g for g in groups))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
