#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a library of small tagged mp3 files for the end-to-end timings:

  make_mp3_library.py DIR COUNT FIXTURES

ten songs an album, fifty artists, each file the fixture tone with ID3v2.3
tags and the fixture cover (DIR/Artist a/Album b/NN track.mp3)."""
import os
import struct
import sys

root, n, fixtures = sys.argv[1], int(sys.argv[2]), sys.argv[3]
audio = open(os.path.join(fixtures, "tone.mp3"), "rb").read()
cover = open(os.path.join(fixtures, "cover.jpg"), "rb").read()


def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body


def text(fid, s):
    return frame(fid, b"\x01\xff\xfe" + s.encode("utf-16-le"))


for i in range(n):
    album = i // 10
    d = os.path.join(root, f"Artist {album % 50}", f"Album {album}")
    os.makedirs(d, exist_ok=True)
    frames = (text("TIT2", f"Song {i}") + text("TALB", f"Album {album} アルバム") + text("TPE1", f"Artist {album % 50}")
              + text("TRCK", str(i % 10 + 1)) + frame("APIC", b"\0image/jpeg\0\x03\0" + cover))
    size = len(frames)
    header = b"ID3\x03\0\0" + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
    with open(os.path.join(d, f"{i % 10 + 1:02d} track.mp3"), "wb") as f:
        f.write(header + frames + audio)
