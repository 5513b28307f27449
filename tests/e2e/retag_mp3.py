#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an mp3 as a tagger would leave it: the fixture tone with new
ID3v2.3 title, artist and album frames (and the fixture cover).

  retag_mp3.py FILE FIXTURES TITLE ARTIST ALBUM"""
import os
import struct
import sys

path, fixtures, title, artist, album = sys.argv[1:6]
audio = open(os.path.join(fixtures, "tone.mp3"), "rb").read()
cover = open(os.path.join(fixtures, "cover.jpg"), "rb").read()


def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body


def text(fid, s):
    return frame(fid, b"\x01\xff\xfe" + s.encode("utf-16-le"))


frames = (text("TIT2", title) + text("TALB", album) + text("TPE1", artist) + text("TRCK", "1")
          + frame("APIC", b"\0image/jpeg\0\x03\0" + cover))
size = len(frames)
header = b"ID3\x03\0\0" + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
# In place, as taggers that rewrite the file do.
with open(path, "r+b" if os.path.exists(path) else "wb") as f:
    f.write(header + frames + audio)
    f.truncate()
