#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads what the player's window shows, straight from the X server (XGetImage
through libX11), for the end-to-end checks of remote control:

  window_probe.py state <window>     JSON: play button, shuffle and repeat
                                     icons, seek knob, volume bar, selected
                                     list row, a digest of the mini card
  window_probe.py time <window> <x> <y> light|dark <timeout s> -- cmd...
                                     runs cmd and prints the milliseconds
                                     until the pixel (x, y) turns light/dark

Positions are found from the drawing itself (the ring of the play button,
the orange of the seek and volume bars, the blue of the selected row), not
from fixed coordinates.
"""
import ctypes
import ctypes.util
import hashlib
import json
import os
import subprocess
import sys
import time

xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int)] + [("rest", ctypes.c_byte * 256)]


xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
xlib.XDestroyImage = None  # a macro; XFree on the struct and data is enough here
xlib.XFree.argtypes = [ctypes.c_void_p]

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class Window:
    def __init__(self, wid):
        self.dpy = xlib.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("window_probe: cannot open the display")
        self.wid = int(wid, 0)
        attrs = XWindowAttributes()
        xlib.XGetWindowAttributes(self.dpy, self.wid, ctypes.byref(attrs))
        self.w, self.h = attrs.width, attrs.height

    def grab(self, x, y, w, h):
        """Rows of (r, g, b) tuples for the rectangle."""
        img = xlib.XGetImage(self.dpy, self.wid, x, y, w, h, ALL_PLANES, ZPIXMAP)
        if not img:
            sys.exit("window_probe: XGetImage failed")
        im = img.contents
        assert im.bits_per_pixel == 32, im.bits_per_pixel
        raw = ctypes.string_at(im.data, im.bytes_per_line * h)
        bpl = im.bytes_per_line
        xlib.XFree(im.data)
        xlib.XFree(img)
        # 32-bit little-endian pixels: blue, green, red, pad.
        return [[(raw[r * bpl + 4 * c + 2], raw[r * bpl + 4 * c + 1], raw[r * bpl + 4 * c])
                 for c in range(w)] for r in range(h)], raw


def is_orange(p):
    return p[0] > 225 and 85 < p[1] < 145 and p[2] < 60


def state(win):
    W, H = win.w, win.h
    bar_top = H - 150
    rows, raw = win.grab(0, bar_top, W, 150)
    out = {"width": W, "height": H}

    # Play button: the sharp ring is the one strongly saturated bright thing
    # in the middle of the control bar.
    xs, ys = [], []
    for y in range(30, 150):
        for x in range(W // 3, 2 * W // 3):
            r, g, b = rows[y][x]
            if max(r, g, b) > 200 and min(r, g, b) < 60:
                xs.append(x)
                ys.append(y)
    if not xs:
        out["play"] = None
        return out
    left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
    cx, cy = (left + right) // 2, (top + bottom) // 2
    centre = rows[cy][cx]
    out["play"] = "triangle" if min(centre) > 200 else "pause-bars"
    out["play_centre"] = [cx, cy + bar_top]

    # The glyphs either side of the ring on its centre row, grouped by gaps.
    def clusters(x_range):
        found, current = [], []
        for x in x_range:
            r, g, b = rows[cy][x]
            if min(r, g, b) > 80 and max(r, g, b) - min(r, g, b) < 30:
                current.append(x)
            elif current and abs(x - current[-1]) > 8:
                found.append(current)
                current = []
        if current:
            found.append(current)
        return found

    def icon_box(centre_x):
        light, peak = 0, 0
        for y in range(max(0, cy - 17), min(150, cy + 18)):
            for x in range(centre_x - 17, centre_x + 18):
                v = min(rows[y][x])
                peak = max(peak, v)
                light += v > 200
        return peak, light

    lefts = clusters(range(left - 2, W // 4, -1))
    rights = clusters(range(right + 2, 3 * W // 4))
    if len(lefts) >= 2 and len(rights) >= 2:
        shuffle = lefts[1]
        out["shuffle_peak"], _ = icon_box((min(shuffle) + max(shuffle)) // 2)
        # The repeat glyph meets this row at its left side only (x = -7).
        repeat = rights[1]
        out["repeat_peak"], out["repeat_light"] = icon_box(min(repeat) + 7)

    # Seek strip: the knob's orange centre above the line, between the ends
    # of the track.
    line_y, best = None, 0
    for y in range(0, 35):
        n = sum(1 for x in range(W) if is_orange(rows[y][x]) or rows[y][x] == (85, 85, 85))
        if n > best:
            best, line_y = n, y
    if line_y is not None:
        track = [x for x in range(W) if is_orange(rows[line_y][x]) or rows[line_y][x] == (85, 85, 85)]
        knob = [x for x in range(W) if is_orange(rows[line_y - 3][x])]
        if track and knob:
            t0, t1 = min(track), max(track)
            out["seek_ratio"] = round((sum(knob) / len(knob) - t0) / (t1 - t0), 3)

    # Volume bar, at the right end: orange level over the grey track, both
    # with round caps.
    vx = [(x, y) for y in range(35, 150) for x in range(W - 300, W) if is_orange(rows[y][x])]
    gx = [(x, y) for y in range(35, 150) for x in range(W - 300, W) if rows[y][x] == (85, 85, 85)]
    if gx:
        g0 = min(x for x, _ in gx + vx)
        g1 = max(x for x, _ in gx + vx)
        if vx:
            v1 = max(x for x, _ in vx)
            out["volume_percent"] = round((v1 - g0 - 8) / (g1 - g0 - 8) * 100, 1)
        else:
            out["volume_percent"] = 0.0

    # Mini card: everything left of the transport buttons.
    card = bytearray()
    for y in range(35, 150):
        card += bytes(v for p in rows[y][: W // 4] for v in p)
    out["mini_card"] = hashlib.sha1(card).hexdigest()[:16]

    # Selected list row: the blue band in one column near the right edge.
    col, _ = win.grab(W - 40, 0, 1, bar_top)
    blue = [y for y in range(bar_top) if col[y][0] == (0, 95, 184)]
    out["selected_row"] = [min(blue), max(blue)] if blue else None
    return out


def time_pixel(win, x, y, want, timeout, cmd):
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd)
    while time.monotonic() - t0 < timeout:
        rows, _ = win.grab(x, y, 1, 1)
        light = min(rows[0][0]) > 200
        if light == (want == "light"):
            ms = (time.monotonic() - t0) * 1000
            proc.wait()
            print(f"{ms:.1f}")
            return 0
        time.sleep(0.002)
    proc.wait()
    print("timeout")
    return 1


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "state":
        print(json.dumps(state(Window(sys.argv[2]))))
        return 0
    if len(sys.argv) >= 8 and sys.argv[1] == "time" and sys.argv[7] == "--":
        win = Window(sys.argv[2])
        return time_pixel(win, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], float(sys.argv[6]),
                          sys.argv[8:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
