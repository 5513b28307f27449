# SPDX-License-Identifier: GPL-3.0-or-later
"""Pieces shared by the outside timings of the real program (scale_timing.py,
removal_timing.py, grid_wheel_timing.py): its start, the window through
wmctrl/xdotool, screenshots, the toolbar's removal button, the volume bar and
timed clicks on it, the process's CPU time and memory."""
import ctypes
import ctypes.util
import json
import os
import subprocess
import time

from window_probe import XImage as _XImage  # the layout of libX11's XImage

TRACK_LEFT, TRACK_RIGHT = 4, 116  # the volume bar's track in its canvas
UNANSWERED_MS = 5000.0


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


def start_program(bin_path, run_dir, timeout_s=60):
    """Starts the program in run_dir (its console lines go to out.txt and
    err.txt there) and waits for its window: (process, window id or None,
    monotonic time of the exec)."""
    t0 = time.monotonic()
    proc = subprocess.Popen([bin_path], cwd=run_dir, stdout=open(os.path.join(run_dir, "out.txt"), "w"),
                            stderr=open(os.path.join(run_dir, "err.txt"), "w"))
    win = None
    while win is None and time.monotonic() - t0 < timeout_s:
        win = find_window()
        if win is None:
            time.sleep(0.01)
    return proc, win, t0


def give_up(proc, what):
    """Ends a timing run that cannot go on: one error= line, the program killed."""
    print(f"error={what}")
    proc.kill()
    raise SystemExit(1)


REMOVAL_RED = (0xFF, 0x55, 0x55)  # the text of "フォルダ解除 ∨"


def removal_button_box(win):
    """(left, right, top, bottom) of the red text of the folder-removal button
    in the window's top 150 pixels, or None while it is not drawn."""
    (ox, oy), (ww, _) = geometry(win)
    shot = screenshot()
    pts = [(x, y) for y in range(max(0, oy - 30), oy + 150) for x in range(ox, ox + ww)
           if pixel(shot, x, y) == REMOVAL_RED]
    if len(pts) < 20:
        return None
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return min(xs), max(xs), min(ys), max(ys)


def pixel(shot, x, y):
    w, _, px = shot
    i = (y * w + x) * 3
    return px[i], px[i + 1], px[i + 2]


class ScreenPixels:
    """Single pixels of the screen read straight from the X server (well under
    a millisecond, where a screenshot takes tens)."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def get(self, x, y):
        img = self.x.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, 4)
        self.x.XFree(im.data)
        self.x.XFree(img)
        return raw[2], raw[1], raw[0]  # 32-bit little-endian pixels: blue, green, red, pad


def orange(c):
    return c is not None and c[0] > 200 and 80 < c[1] < 150 and c[2] < 60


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


def volume(settings):
    try:
        with open(settings, encoding="utf-8") as f:
            return json.load(f).get("volume")
    except (OSError, ValueError):
        return None


class VolumeClicker:
    """Clicks alternately at 30 % and 70 % of the volume track, starting with
    the one the saved volume is not at (an earlier run may have left about 30,
    and a click that leaves the volume as it was is never seen). Each click is
    timed until settings.json shows the new volume (the result of click), and
    until the bar on the screen shows it (drawn_ms)."""

    def __init__(self, track, settings):
        self.track, self.settings, self.n = track, settings, 0
        self.answered_at = None  # monotonic time the last click was answered
        self.drawn_ms = None  # the last click until the bar showed it (None: not seen)
        self.pixels = ScreenPixels()
        saved = volume(settings)
        self.flip = saved is not None and abs(saved - 30) <= 2

    def click(self, lead=None):
        """Milliseconds until the click was answered, UNANSWERED_MS after 5 s.
        With `lead`, that is called first (other input for the window, which
        handles it before the click) and the time runs from its start."""
        before = volume(self.settings)
        frac = 0.3 if (self.n % 2 == 0) != self.flip else 0.7
        self.n += 1
        want = round(frac * 100)
        x = self.track[0] + int(frac * (TRACK_RIGHT - TRACK_LEFT))
        # The window's own answer: the fill's end passes the point halfway
        # from the old volume to the new one (well clear of the line's caps).
        probe = None
        if before is not None and abs(before - want) >= 8:
            probe = self.track[0] + int((before + want) / 200.0 * (TRACK_RIGHT - TRACK_LEFT))
        if lead is not None:
            sent = time.monotonic()
            lead()
        sh("xdotool", "mousemove", str(x), str(self.track[1]))
        if lead is None:
            sent = time.monotonic()  # includes starting xdotool
        sh("xdotool", "mousedown", "1")
        answered, drawn_at = False, None
        while time.monotonic() - sent < 5.0:
            if probe is not None and drawn_at is None and \
                    orange(self.pixels.get(probe, self.track[1])) == (want > before):
                drawn_at = time.monotonic()
            if not answered:
                v = volume(self.settings)
                if v is not None and v != before and abs(v - want) <= 2:
                    answered = True
                    got = time.monotonic()
            if answered and (drawn_at is not None or probe is None):
                break
            time.sleep(0.002)
        if not answered:
            got = time.monotonic()
        self.answered_at = got if answered else None
        self.drawn_ms = (drawn_at - sent) * 1000.0 if drawn_at is not None else None
        sh("xdotool", "mouseup", "1")
        return (got - sent) * 1000.0 if answered else UNANSWERED_MS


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


def wait_quiet(pid, deadline, share=0.02, hold_s=1.0):
    """Until the process has used under `share` of a core for `hold_s` seconds
    (or the monotonic deadline has passed)."""
    import os
    hz = os.sysconf("SC_CLK_TCK")
    quiet_since = time.monotonic()
    last = cpu_ticks(pid)
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_ticks(pid)
        if (now - last) / hz > share * 0.25:
            quiet_since = time.monotonic()
        last = now
        if time.monotonic() - quiet_since >= hold_s:
            return True
    return False


def latency_summary(latencies):
    """probes, answered, max_ms, p50_ms, p95_ms as one key=value text."""
    s = sorted(latencies)
    if not s:
        return "probes=0 answered=0 max_ms=None p50_ms=None p95_ms=None"
    answered = sum(1 for v in latencies if v < UNANSWERED_MS)
    return (f"probes={len(s)} answered={answered} max_ms={s[-1]:.0f} p50_ms={s[len(s) // 2]:.0f} "
            f"p95_ms={s[min(len(s) - 1, int(len(s) * 0.95))]:.0f}")
