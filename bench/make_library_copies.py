#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A library COPIES times the size of a scanned one, without copying audio:
for the end-to-end timing at a million songs.

  make_library_copies.py LIBRARY SCANNED_DB COPIES OUT

LIBRARY is a folder made by make_library and SCANNED_DB its music_db.db after a
first scan. OUT/music gets COPIES folders c0, c1, ... of hard links to every
file of LIBRARY (same file system; no audio data is copied), and OUT/music_db.db
their songs: each row of SCANNED_DB once per copy, with the link's path, the
registered folder OUT/music, and the album name (and so its card and cover)
made distinct per copy by " #k" after it (k > 0), which keeps its index
heading. Thumbnails, file states and indexes are copied as they are. A start on
OUT finds nothing new.
"""
import os
import sqlite3
import sys

library, scanned, copies, out = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
out = os.path.abspath(out)
music = os.path.join(out, "music")
os.makedirs(music, exist_ok=True)
db_path = os.path.join(out, "music_db.db")
if os.path.exists(db_path):
    os.remove(db_path)

src = sqlite3.connect(scanned)
schema = [r[0] for r in src.execute("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'songs'")]
# The table's indexes too (the program names some in its statements).
indexes = [r[0] for r in src.execute(
    "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'songs' AND sql IS NOT NULL")]
# Every column but the id, so that the files' stored states come along and a
# start finds nothing new.
columns = [r[1] for r in src.execute("PRAGMA table_info(songs)") if r[1] != "id"]
user_version = src.execute("PRAGMA user_version").fetchone()[0]
src.close()
made = {"filepath": "? || substr(filepath, ?)", "folder_path": "?", "album": "album || ?"}

db = sqlite3.connect(db_path)
db.execute("PRAGMA journal_mode = OFF")
db.execute("PRAGMA synchronous = OFF")
db.execute(schema[0])
db.execute(f"PRAGMA user_version = {user_version}")
db.execute("ATTACH DATABASE ? AS src", (scanned,))
prefix = library.rstrip("/") + "/"
for k in range(copies):
    dest = os.path.join(music, f"c{k}")
    for root, _, files in os.walk(library):
        rel = os.path.relpath(root, library)
        target = os.path.normpath(os.path.join(dest, rel))
        os.makedirs(target, exist_ok=True)
        for f in files:
            link = os.path.join(target, f)
            if not os.path.exists(link):
                os.link(os.path.join(root, f), link)
    suffix = "" if k == 0 else f" #{k}"
    # The parameters in the order of the columns that take them.
    params = {"filepath": (dest + "/", len(prefix) + 1), "folder_path": (music,), "album": (suffix,)}
    db.execute(
        f"INSERT INTO songs ({', '.join(columns)}) "
        f"SELECT {', '.join(made.get(c, c) for c in columns)} FROM src.songs ORDER BY id",
        tuple(v for c in columns for v in params.get(c, ())))
    db.commit()
    print(f"copy {k} done", flush=True)
db.execute("DETACH DATABASE src")
for sql in indexes:
    db.execute(sql)
db.commit()
db.close()
