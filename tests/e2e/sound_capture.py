#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the real program plays, captured through SDL's disk driver and set
against ffmpeg's own decode of the same files:

  sound_capture.py <work dir> <program> [<program> ...]

Every scenario runs with each program in turn (the first is the one under
test; the others, for example a build of an older commit, are measured in the
same run for comparison). Figures go to standard output as
"<scenario> <program #>: key=value ..."; the checks (lines "ok:" / "FAIL:")
hold for the first program only. Exit status 1 when a check fails.

Scenarios: the join of two halves of one tone (FLAC, Vorbis, LAME MP3, AAC);
THD+N and played length of a 48 kHz FLAC and a 96 kHz 24-bit WAV; the first
50 ms of a LAME MP3; a seek made while paused in four formats; a 5.1 WAV
against the same 5.1 FLAC; CPU while paused; the output lost and back; a
start without any output; a 4 GB file of zeros started. Needs a display with a window manager and a
session bus (run_e2e_sound.sh gives both), ffmpeg, playerctl and wmctrl.
"""
import array
import atexit
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

RATE = 44100
FULL = 32767
failures = 0
started = []  # every program run started here, ended at exit whatever happens


@atexit.register
def end_started():
    for p in started:
        if p.poll() is None:
            p.kill()


signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def check(what, ok):
    global failures
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures += 1


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def tone_source(expr, rate, seconds, layout="stereo"):
    """ffmpeg input arguments for a generated signal (the same expression on
    every channel unless expr is a list)."""
    exprs = expr if isinstance(expr, list) else [expr, expr]
    return ["-f", "lavfi", "-i",
            "aevalsrc=%s:s=%d:d=%s:c=%s" % ("|".join(exprs), rate, repr(seconds), layout)]


def decode(path, *extra):
    """ffmpeg's decode of a file as 16-bit stereo at 44.1 kHz."""
    out = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, *extra, "-ac", "2",
                          "-ar", str(RATE), "-f", "s16le", "-"], check=True,
                         stdout=subprocess.PIPE).stdout
    return samples(out)


def samples(raw):
    a = array.array("h")
    a.frombytes(raw[:len(raw) // 4 * 4])
    return a


def left(a):
    return a[0::2]


def first_sound(x, threshold=64, start=0):
    for i in range(start, len(x)):
        if abs(x[i]) > threshold:
            return i
    return None


def wait_for(predicate, seconds, step=0.05):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def pc(*args):
    r = subprocess.run(["playerctl", "-p", "velmora", *args], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return r.stdout.strip()


class App:
    """One run of a program in its own folder with a library of `files`."""

    def __init__(self, program, folder, files, env=None, count=None, settings=""):
        self.dir = folder
        os.makedirs(os.path.join(folder, "run"), exist_ok=True)
        music = os.path.join(folder, "music")
        os.makedirs(music, exist_ok=True)
        for name, path in files:
            shutil.copy(path, os.path.join(music, name))
        shutil.copy(os.path.join(SRC, "assets", "velmora.ico"), os.path.join(folder, "run"))
        with open(os.path.join(folder, "run", "settings.json"), "w") as f:
            f.write('{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 100%s}' %
                    (music, settings.replace("MUSIC", music)))
        e = dict(os.environ)
        e["XDG_CACHE_HOME"] = os.path.join(folder, "cache")
        e.update(env or {})
        self.out_path = os.path.join(folder, "out.txt")
        self.proc = subprocess.Popen([program], cwd=os.path.join(folder, "run"), env=e,
                                     stdout=open(self.out_path, "w"), stderr=open(os.path.join(folder, "err.txt"), "w"))
        started.append(self.proc)
        self.count = count if count is not None else len(files)
        self.window = None

    def wait_ready(self):
        def find():
            r = subprocess.run(["wmctrl", "-l"], stdout=subprocess.PIPE, text=True).stdout
            for line in r.splitlines():
                if "Music Player Velmora" in line:
                    self.window = line.split()[0]
                    return "%d曲読み込み完了" % self.count in line or self.count == 0
            return False
        ok = wait_for(find, 20) and wait_for(
            lambda: "velmora" in subprocess.run(["playerctl", "-l"], stdout=subprocess.PIPE,
                                                stderr=subprocess.DEVNULL, text=True).stdout, 10)
        return ok and self.proc.poll() is None

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None and self.window:
            subprocess.run(["wmctrl", "-i", "-c", self.window])
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def play_capture(program, name, files, script, count=None):
    """Runs the program with the disk driver writing to a file, plays the
    first song, runs script(app), closes, and gives the capture (stereo)."""
    folder = os.path.join(WORK, name)
    cap = os.path.join(folder, "capture.raw")
    os.makedirs(folder, exist_ok=True)
    app = App(program, folder, files, {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": cap}, count)
    try:
        if not app.wait_ready():
            return None, app
        # Sorted by title (a press on its heading), so that "a" plays first.
        subprocess.run(["xdotool", "mousemove", "--window", app.window, "700", "75", "click", "1"])
        time.sleep(0.4)
        script(app)
    finally:
        app.close()
    with open(cap, "rb") as f:
        return samples(f.read()), app


def start_and_wait(app, seconds):
    pc("play")
    wait_for(lambda: pc("status") == "Playing", 3)
    time.sleep(seconds)


# ------------------------------------------------------------------ scenarios


def gapless(programs):
    """Two halves of one 441 Hz tone, played in order."""
    half = os.path.join(WORK, "halves")
    os.makedirs(half, exist_ok=True)
    tone = "0.5*sin(2*PI*441*(t+%s))"
    for fmt, ext, codec in [("FLAC", "flac", ["-c:a", "flac"]), ("Vorbis", "ogg", ["-c:a", "libvorbis"]),
                            ("LAME MP3", "mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]),
                            ("AAC", "m4a", ["-c:a", "aac", "-b:a", "192k"])]:
        parts = []
        for i, offset in enumerate(["0", "2"]):
            p = os.path.join(half, "%s_%d.%s" % (ext, i, ext))
            ffmpeg(*tone_source(tone % offset, RATE, 2.0), *codec, p)
            parts.append(("%s.%s" % ("ab"[i], ext), p))
        ref = array.array("h")
        for _, p in parts:
            ref.extend(decode(p, "-t", "2"))
        for n, program in enumerate(programs):
            cap, app = play_capture(program, "gap-%s-%d" % (ext, n), parts, lambda a: start_and_wait(a, 3.2))
            if cap is None:
                print("gap %s %d: did not start" % (fmt, n))
                continue
            x = left(cap)
            s = first_sound(x)
            # The longest near-silent run around the join.
            lo, hi = s + RATE * 3 // 2, min(len(x), s + RATE * 5 // 2)
            run = best = 0
            for i in range(lo, hi):
                run = run + 1 if abs(x[i]) < 300 else 0
                best = max(best, run)
            gap = max(0, best - 2)
            # Against ffmpeg's decode of the two halves, one after the other.
            rl = left(ref)
            diff = min(max(abs(x[s + k + i] - rl[i]) for i in range(0, min(len(rl), len(x) - s - k - 1)))
                       for k in (-1, 0, 1))
            print("gap %s %d: gap_samples=%d gap_ms=%.1f max_diff_vs_ffmpeg_lsb=%d" % (fmt, n, gap, gap / 44.1, diff),
                  flush=True)
            if n == 0:
                check("%s halves join without a gap (%d samples)" % (fmt, gap), gap == 0)
                check("%s join plays what ffmpeg decodes (max %d LSB)" % (fmt, diff), diff <= 4)


def gapless_changed(programs):
    """The next song's file deleted after it was queued: the join goes into
    the song after it, and nothing of the deleted one is heard."""
    src = os.path.join(WORK, "changed")
    os.makedirs(src, exist_ok=True)
    files = []
    for name, expr, seconds in [("a", "0.5*sin(2*PI*441*t)", 11.0), ("b", "0.5*sin(2*PI*660*t)", 1.0),
                                ("c", "0.5*sin(2*PI*441*(t+11))", 1.0)]:
        p = os.path.join(src, name + ".flac")
        ffmpeg(*tone_source(expr, RATE, seconds), "-c:a", "flac", p)
        files.append((name + ".flac", p))
    for n, program in enumerate(programs):
        folder = os.path.join(WORK, "changed-%d" % n)

        def script(app):
            start_and_wait(app, 3.0)  # queued 10 s before the end, at once
            os.remove(os.path.join(folder, "music", "b.flac"))
            time.sleep(9.5)

        cap, app = play_capture(program, "changed-%d" % n, files, script)
        if cap is None:
            print("changed order %d: did not start" % n)
            continue
        x = left(cap)
        s = first_sound(x)
        join = s + 11 * RATE
        win = x[join - RATE // 10:join + RATE // 2]
        deleted_db = goertzel_db(x[join:join + RATE // 2], 660)
        run = best = 0
        for v in win:
            run = run + 1 if abs(v) < 300 else 0
            best = max(best, run)
        gap = max(0, best - 2)
        print("changed order %d: deleted_song_level_db=%.1f gap_samples=%d" % (n, deleted_db, gap), flush=True)
        if n == 0:
            check("deleted next song: none of it is heard (%.1f dB)" % deleted_db, deleted_db < -45)
            check("deleted next song: the song after it joins without a gap (%d samples)" % gap, gap == 0)


def thd_n(x, freq):
    """THD+N in dB: what is left after the best-fitting sine of `freq`."""
    n = len(x)
    w = 2 * math.pi * freq / RATE
    sc = ss = cc = sx = cx = 0.0
    mean = sum(x) / n
    for i in range(n):
        c, s = math.cos(w * i), math.sin(w * i)
        v = x[i] - mean
        cx += v * c
        sx += v * s
    a, b = 2 * cx / n, 2 * sx / n
    res = sig = 0.0
    for i in range(n):
        fit = a * math.cos(w * i) + b * math.sin(w * i)
        r = x[i] - mean - fit
        res += r * r
        sig += fit * fit
    return 10 * math.log10(res / sig)


def resampling(programs):
    src = os.path.join(WORK, "rates")
    os.makedirs(src, exist_ok=True)
    for label, name, rate, codec in [("48 kHz FLAC", "t48.flac", 48000, ["-c:a", "flac"]),
                                     ("96 kHz 24-bit WAV", "t96.wav", 96000, ["-c:a", "pcm_s24le"])]:
        p = os.path.join(src, name)
        ffmpeg(*tone_source("0.5*sin(2*PI*997*t)", rate, 4.0), *codec, p)
        # Silence after it (same format, so that the scan lists it second).
        silence = os.path.join(src, "silence-" + name)
        ffmpeg(*tone_source("0", rate, 1.0), *codec, silence)
        ref = left(decode(p, "-af", "aresample=resampler=soxr:dither_method=triangular"))
        ref_db = thd_n(ref[RATE // 2:RATE // 2 + 2 * RATE], 997)
        print("rate %s ffmpeg-soxr: thd_n_db=%.1f length_s=%.4f" % (label, ref_db, len(ref) / RATE), flush=True)
        for n, program in enumerate(programs):
            files = [("a." + name.split(".")[1], p), ("b." + name.split(".")[1], silence)]
            cap, app = play_capture(program, "rate-%s-%d" % (name, n), files, lambda a: start_and_wait(a, 4.6))
            if cap is None:
                print("rate %s %d: did not start" % (label, n))
                continue
            x = left(cap)
            s = first_sound(x, 16)
            e = s
            quiet = 0
            for i in range(s, len(x)):
                if abs(x[i]) > 16:
                    e = i
                    quiet = 0
                else:
                    quiet += 1
                    if quiet > RATE // 10:
                        break
            length = (e - s + 1) / RATE
            db = thd_n(x[s + RATE // 2:s + RATE // 2 + 2 * RATE], 997)
            print("rate %s %d: thd_n_db=%.1f length_s=%.4f" % (label, n, db, length), flush=True)
            if n == 0:
                check("%s: THD+N %.1f dB within 3 dB of ffmpeg's soxr (%.1f dB)" % (label, db, ref_db),
                      db <= ref_db + 3)
                check("%s: played %.4f s of 4.0000 s (within 1 ms)" % (label, length), abs(length - 4.0) <= 0.001)


def lame_start(programs):
    src = os.path.join(WORK, "lame")
    os.makedirs(src, exist_ok=True)
    p = os.path.join(src, "cos.mp3")
    ffmpeg(*tone_source("0.6*cos(2*PI*1000*t)", RATE, 2.0), "-c:a", "libmp3lame", "-b:a", "192k", p)
    ref = left(decode(p))
    span = RATE // 20
    for n, program in enumerate(programs):
        cap, app = play_capture(program, "lame-%d" % n, [("a.mp3", p)], lambda a: start_and_wait(a, 1.0))
        if cap is None:
            print("first 50 ms %d: did not start" % n)
            continue
        x = left(cap)
        s0 = first_sound(x, 2)
        best = None
        for k in range(max(0, s0 - 1200), s0 + 50):
            d = 0
            for i in range(span):
                d = max(d, abs(x[k + i] - ref[i]))
                if best is not None and d >= best[0]:
                    break
            if best is None or d < best[0]:
                best = (d, k)
        diff, k = best
        missing = s0 - k  # first samples of the song that were not played
        print("first 50 ms %d: max_diff_vs_ffmpeg_lsb=%d first_samples_missing=%d" % (n, diff, max(0, missing)),
              flush=True)
        if n == 0:
            check("LAME MP3 starts at its sample 0 (max %d LSB off ffmpeg over 50 ms)" % diff, diff <= 4)


def chirp_expr():
    return "0.5*sin(2*PI*(200*t+125*t*t))"  # 200 Hz rising 250 Hz a second


def heard_at(x, start):
    """Song time at sample `start` of the capture from the chirp's pitch."""
    cross = []
    for i in range(start + RATE // 100, start + RATE // 100 + RATE // 5):
        if x[i] < 0 <= x[i + 1]:
            cross.append(i - start + x[i] / (x[i] - x[i + 1]))
    t = [(cross[i] + cross[i + 1]) / 2 / RATE for i in range(len(cross) - 1)]
    f = [RATE / (cross[i + 1] - cross[i]) for i in range(len(cross) - 1)]
    mt, mf = sum(t) / len(t), sum(f) / len(f)
    slope = sum((a - mt) * (b - mf) for a, b in zip(t, f)) / sum((a - mt) ** 2 for a in t)
    return (mf - slope * mt - 200) / 250


def seek_paused(programs):
    src = os.path.join(WORK, "chirps")
    os.makedirs(src, exist_ok=True)
    target = 5.5
    for fmt, ext, codec in [("FLAC", "flac", ["-c:a", "flac"]), ("MP3", "mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]),
                            ("Vorbis", "ogg", ["-c:a", "libvorbis"]), ("AAC", "m4a", ["-c:a", "aac", "-b:a", "192k"])]:
        p = os.path.join(src, "chirp." + ext)
        ffmpeg(*tone_source(chirp_expr(), RATE, 9.0), *codec, p)
        ref = left(decode(p))

        def script(app):
            start_and_wait(app, 0.6)
            pc("pause")
            wait_for(lambda: pc("status") == "Paused", 2)
            time.sleep(0.3)
            pc("position", str(target))
            time.sleep(0.6)
            pc("play")
            time.sleep(0.8)

        for n, program in enumerate(programs):
            cap, app = play_capture(program, "seek-%s-%d" % (ext, n), [("a." + ext, p)], script)
            if cap is None:
                print("seek paused %s %d: did not start" % (fmt, n))
                continue
            x = left(cap)
            # The resume: the sound after the last silence of 100 ms or more.
            quiet, r = 0, None
            for i in range(len(x)):
                if abs(x[i]) <= 2:
                    quiet += 1
                else:
                    if quiet >= RATE // 10:
                        r = i
                    quiet = 0
            if r is None:
                # The output was closed while paused: the file begins again
                # at the resume (SDL's disk driver rewrites it on opening).
                r = first_sound(x, 2)
            coarse = heard_at(x, r)
            # Refined against ffmpeg's decode, to the sample.
            c = int(round(coarse * RATE))
            best = None
            for p0 in range(c - 600, c + 600):
                d = 0
                for i in range(0, 1024, 2):
                    d += abs(x[r + 2000 + i] - ref[p0 + 2000 + i])
                    if best is not None and d >= best[0]:
                        break
                if best is None or d < best[0]:
                    best = (d, p0)
            landed = best[1] / RATE
            print("seek paused %s %d: landed_s=%.4f target_s=%.4f" % (fmt, n, landed, target), flush=True)
            if n == 0:
                check("%s: a seek while paused lands at %.4f s (target %.4f)" % (fmt, landed, target),
                      abs(landed - target) <= 0.0005)


def goertzel_db(x, freq):
    w = 2 * math.pi * freq / RATE
    re = sum(v * math.cos(w * i) for i, v in enumerate(x))
    im = sum(v * math.sin(w * i) for i, v in enumerate(x))
    amp = 2 * math.hypot(re, im) / len(x) / FULL
    return 20 * math.log10(max(amp, 1e-9))


def surround(programs):
    src = os.path.join(WORK, "surround")
    os.makedirs(src, exist_ok=True)
    freqs = [("FL", 300), ("FR", 500), ("FC", 700), ("LFE", 60), ("BL", 900), ("BR", 1100)]
    exprs = ["0.2*sin(2*PI*%d*t)" % f for _, f in freqs]
    files = {}
    for ext, codec in [("wav", ["-c:a", "pcm_s16le"]), ("flac", ["-c:a", "flac"])]:
        files[ext] = os.path.join(src, "s51." + ext)
        ffmpeg(*tone_source(exprs, RATE, 3.0, "5.1"), *codec, files[ext])
        ffmpeg(*tone_source("0", RATE, 1.0), *codec, os.path.join(src, "silence." + ext))
    for n, program in enumerate(programs):
        levels = {}
        for ext, p in files.items():
            cap, app = play_capture(program, "51-%s-%d" % (ext, n), [("a." + ext, p), ("b." + ext, os.path.join(src, "silence." + ext))],
                                    lambda a: start_and_wait(a, 2.0))
            if cap is None:
                continue
            s = first_sound(left(cap), 16)
            seg = cap[2 * (s + RATE // 4):2 * (s + RATE // 4 + RATE)]
            levels[ext] = {(side, name): goertzel_db(seg[c::2], f)
                           for c, side in enumerate("LR") for name, f in freqs}
        if len(levels) < 2:
            print("5.1 %d: did not play both" % n)
            continue
        # Paths heard in either file (crosstalk below -60 dBFS is not).
        worst = max(abs(levels["wav"][k] - levels["flac"][k]) for k in levels["wav"]
                    if max(levels["wav"][k], levels["flac"][k]) > -60)
        text = " ".join("%s>%s=%.1f/%.1f" % (k[1], k[0], levels["wav"][k], levels["flac"][k])
                        for k in sorted(levels["wav"]))
        print("5.1 %d: wav/flac dB %s; worst_difference_db=%.2f" % (n, text, worst), flush=True)
        if n == 0:
            check("5.1 WAV and FLAC mix the same (worst %.2f dB apart)" % worst, worst <= 0.5)
            mains = [("L", "FL"), ("R", "FR"), ("L", "FC"), ("R", "FC"), ("L", "BL"), ("R", "BR")]
            check("no main channel is lost", all(levels["wav"][(s, c)] > -30 for s, c in mains))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def paused_cpu(programs):
    seconds = float(os.environ.get("SOUND_CPU_SECONDS", "10"))
    src = os.path.join(WORK, "cpu")
    os.makedirs(src, exist_ok=True)
    p = os.path.join(src, "long.flac")
    ffmpeg(*tone_source("0.3*sin(2*PI*440*t)", RATE, seconds * 2 + 20), "-c:a", "flac", p)
    for n, program in enumerate(programs):
        figures = {}

        def script(app):
            start_and_wait(app, 1.0)
            c0 = cpu_seconds(app.proc.pid)
            time.sleep(seconds)
            figures["playing"] = (cpu_seconds(app.proc.pid) - c0) / seconds * 100
            pc("pause")
            time.sleep(1.0)
            c0 = cpu_seconds(app.proc.pid)
            time.sleep(seconds)
            figures["paused"] = (cpu_seconds(app.proc.pid) - c0) / seconds * 100

        play_capture(program, "cpu-%d" % n, [("a.flac", p)], script)
        if "paused" not in figures:
            print("cpu %d: did not run" % n)
            continue
        print("cpu %d: over_s=%g playing_pct_core=%.2f paused_pct_core=%.2f" %
              (n, seconds, figures["playing"], figures["paused"]), flush=True)
        if n == 0:
            # 0.2 % of a core, and one clock tick of /proc's resolution.
            limit = 0.2 + 100.0 / (os.sysconf("SC_CLK_TCK") * seconds)
            check("paused costs at most %.2f %% of a core (%.2f %%)" % (limit, figures["paused"]),
                  figures["paused"] <= limit)


class FifoReader(threading.Thread):
    """Reads what the disk driver writes into a named pipe until stopped."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.data, self.stop = path, bytearray(), False

    def run(self):
        fd = os.open(self.path, os.O_RDONLY)
        while not self.stop:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            self.data += chunk
        os.close(fd)


def output_lost(programs):
    src = os.path.join(WORK, "lost")
    os.makedirs(src, exist_ok=True)
    p = os.path.join(src, "long.flac")
    ffmpeg(*tone_source("0.3*sin(2*PI*440*t)", RATE, 30.0), "-c:a", "flac", p)
    for n, program in enumerate(programs):
        folder = os.path.join(WORK, "lost-%d" % n)
        os.makedirs(folder, exist_ok=True)
        fifo = os.path.join(folder, "device")
        os.mkfifo(fifo)
        first = FifoReader(fifo)
        first.start()
        app = App(program, folder, [("a.flac", p)], {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": fifo})
        res = {}
        try:
            if not app.wait_ready():
                print("output lost %d: did not start" % n)
                continue
            start_and_wait(app, 1.5)
            pos_before = float(pc("position") or 0)
            # The device goes: its reader closes the pipe.
            first.stop = True
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))  # wakes the reader's read
            first.join(2)
            res["paused_while_lost"] = wait_for(lambda: pc("status") == "Paused", 2)
            res["alive"] = app.proc.poll() is None
            lost_at = time.time()
            second = FifoReader(fifo)
            second.start()
            res["back"] = wait_for(lambda: pc("status") == "Playing", 8)
            res["back_after_s"] = time.time() - lost_at
            pos_after = float(pc("position") or 0)
            time.sleep(0.5)
            heard = left(samples(bytes(second.data)))
            res["sound_after"] = first_sound(heard, 200) is not None
            res["lines"] = app.output().count("再生エラー: ")
            res["resumed_from_s"] = (pos_after - pos_before) / 1e6
        finally:
            app.close()
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        print("output lost %d: still_running=%s status_paused_while_lost=%s back_playing=%s back_after_s=%.1f "
              "position_moved_s=%.2f sound_after=%s error_lines=%d" %
              (n, res.get("alive"), res.get("paused_while_lost"), res.get("back"), res.get("back_after_s", -1),
               res.get("resumed_from_s", -1), res.get("sound_after"), res.get("lines", -1)), flush=True)
        if n == 0:
            check("output lost: the player runs on and says Paused", bool(res.get("alive") and res.get("paused_while_lost")))
            check("output back: playing again by itself with sound", bool(res.get("back") and res.get("sound_after")))
            check("output back: the song went on from where it was (moved %.2f s)" % res.get("resumed_from_s", -1),
                  0 <= res.get("resumed_from_s", -1) < 1.0)
            check("one \"再生エラー: \" line (%d)" % res.get("lines", -1), res.get("lines") == 1)


def no_output(programs):
    src = os.path.join(WORK, "nodev")
    os.makedirs(src, exist_ok=True)
    p = os.path.join(src, "t.flac")
    ffmpeg(*tone_source("0.3*sin(2*PI*440*t)", RATE, 10.0), "-c:a", "flac", p)
    for n, program in enumerate(programs):
        folder = os.path.join(WORK, "nodev-%d" % n)
        later = os.path.join(folder, "later")
        app = App(program, folder, [("a.flac", p), ("b.flac", p)],
                  {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(later, "capture.raw")})
        res = {}
        try:
            res["window"] = app.wait_ready()
            if res["window"]:
                pc("play")
                time.sleep(1.0)
                res["refused"] = "再生エラー: " in app.output() and pc("status") != "Playing"
                os.makedirs(later)
                pc("next")
                res["plays_later"] = wait_for(lambda: pc("status") == "Playing", 3)
                time.sleep(0.5)
                cap = os.path.join(later, "capture.raw")
                res["sound"] = os.path.exists(cap) and first_sound(left(samples(open(cap, "rb").read())), 200) is not None
        finally:
            rc = app.close()
        print("no output %d: window=%s exit_status=%s refused_with_line=%s plays_once_output_exists=%s" %
              (n, res.get("window"), rc if not res.get("window") else "-", res.get("refused"),
               bool(res.get("plays_later") and res.get("sound"))), flush=True)
        if n == 0:
            check("no output: the window opens", bool(res.get("window")))
            check("no output: a start prints \"再生エラー: \" and does not play", bool(res.get("refused")))
            check("output there now: the next start plays", bool(res.get("plays_later") and res.get("sound")))
    # The last run's song, restored while there is no output: shown at its
    # place without a line; Play says why it cannot; once an output exists
    # Play goes on from the place, and a close in between keeps it.
    for n, program in enumerate(programs):
        folder = os.path.join(WORK, "restore-%d" % n)
        later = os.path.join(folder, "later")
        app = App(program, folder, [("a.flac", p)],
                  {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(later, "capture.raw")},
                  settings=', "last_song": "MUSIC/a.flac", "last_position": 4.0')
        res = {}
        try:
            if app.wait_ready():
                time.sleep(0.5)
                res["quiet"] = "再生エラー" not in app.output()
                res["place"] = pc("position")
                pc("play")
                time.sleep(1.0)
                res["one_line"] = app.output().count("再生エラー: ") == 1 and pc("status") != "Playing"
                os.makedirs(later)
                pc("play")
                res["plays"] = wait_for(lambda: pc("status") == "Playing", 3)
                res["from"] = pc("position")
        finally:
            app.close()
        with open(os.path.join(folder, "run", "settings.json")) as f:
            saved = json.load(f).get("last_position")
        def near(text, lo, hi):
            try:
                return lo <= float(text) <= hi
            except (TypeError, ValueError):
                return False
        print("restore without output %d: quiet=%s shown_at=%s play_line=%s plays=%s from=%s saved=%s" %
              (n, res.get("quiet"), res.get("place"), res.get("one_line"), res.get("plays"), res.get("from"),
               saved), flush=True)
        if n == 0:
            check("no output: the restored song is shown at its place, quietly",
                  bool(res.get("quiet")) and near(res.get("place"), 3.9, 4.1))
            check("no output: Play on the restored song prints one line", bool(res.get("one_line")))
            check("output there now: Play goes on from the restored place",
                  bool(res.get("plays")) and near(res.get("from"), 4.0, 6.0))
            check("the place is kept at close", saved is not None and saved >= 4.0)


def big_file(programs):
    """A 4 GB file of zeros named .flac is started: the window and MPRIS answer
    throughout, one line says why it does not play, the close is quick."""
    src = os.path.join(WORK, "bigsrc")
    os.makedirs(src, exist_ok=True)
    tone = os.path.join(src, "tone.flac")
    ffmpeg(*tone_source("0.3*sin(2*PI*440*t)", RATE, 10.0), "-c:a", "flac", tone)
    for n, program in enumerate(programs):
        folder = os.path.join(WORK, "big-%d" % n)
        os.makedirs(os.path.join(folder, "music"), exist_ok=True)
        with open(os.path.join(folder, "music", "big.flac"), "wb") as f:
            f.truncate(4 << 30)  # sparse: no disk space taken
        app = App(program, folder, [("tone.flac", tone)], {"SDL_AUDIODRIVER": "disk",
                  "SDL_DISKAUDIOFILE": os.path.join(folder, "capture.raw")}, count=2)
        replies = []
        try:
            if not app.wait_ready():
                print("big file %d: did not start" % n)
                continue
            subprocess.run(["xdotool", "mousemove", "--window", app.window, "700", "75", "click", "1"])
            time.sleep(0.4)
            # "big" sorts first: a double click on the first row starts it.
            subprocess.run(["xdotool", "mousemove", "--window", app.window, "900", "150", "click", "--repeat", "2",
                            "--delay", "60", "1"])
            end = time.time() + 3
            while time.time() < end:
                t0 = time.time()
                pc("status")
                replies.append((time.time() - t0) * 1000)
                time.sleep(0.1)
            lines = app.output().count("再生エラー: ")
            t0 = time.time()
            app.close()
            close_ms = (time.time() - t0) * 1000
        finally:
            app.close()
        print("big file %d: slowest_mpris_reply_ms=%.0f error_lines=%d close_ms=%.0f" %
              (n, max(replies), lines, close_ms), flush=True)
        if n == 0:
            check("a 4 GB file of zeros: MPRIS answers within 100 ms throughout (slowest %.0f ms)" % max(replies),
                  max(replies) < 100)
            check("a 4 GB file of zeros: one \"再生エラー: \" line (%d)" % lines, lines == 1)
            check("a 4 GB file of zeros: the close takes %.0f ms" % close_ms, close_ms < 1000)


SCENARIOS = [("gapless", gapless), ("changed", gapless_changed), ("resampling", resampling), ("lame", lame_start), ("seek", seek_paused),
             ("surround", surround), ("cpu", paused_cpu), ("lost", output_lost), ("nooutput", no_output), ("bigfile", big_file)]

if __name__ == "__main__":
    WORK = sys.argv[1]
    SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    programs = sys.argv[2:]
    only = os.environ.get("SOUND_ONLY", "").split()
    for name, run in SCENARIOS:
        if not only or name in only:
            run(programs)
    sys.exit(1 if failures else 0)
