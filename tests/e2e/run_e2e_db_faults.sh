#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The library under faults of the disk and the database: a folder renamed
# while it is scanned, a song database that cannot be written, and one that
# another process holds locked while the window is used.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

# Enough files that the scan still runs when the rename comes, though
# the tracks share one cover and the scan makes its thumbnail once.
files=${FILES_PER_FOLDER:-40000}
run_dir=$work/run
mkdir -p "$run_dir" "$work/music"
# Mounts made below come off before the work folder goes.
trap 'umount "$work/full" "$run_dir/music_db.db" 2>/dev/null; cleanup' EXIT
cp "$src/assets/velmora.ico" "$run_dir/"
# One tagged song with a cover, hard-linked many times.
ffmpeg -loglevel error -y -i "$src/tests/fixtures/tone.mp3" -i "$src/tests/fixtures/cover.jpg" \
  -map 0 -map 1 -c copy -id3v2_version 3 -metadata title=Tide -metadata album=Shore \
  -metadata artist=Mio -disposition:v attached_pic "$work/tagged.mp3"
python3 - "$work/tagged.mp3" "$work/music/a" "$files" <<'PY'
import os, sys
src, d, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(d)
for i in range(n):
    os.link(src, os.path.join(d, f"s{i:05d}.mp3"))
PY
settings() { printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0"}' "$1" >"$run_dir/settings.json"; }
sql() { sqlite3 "$run_dir/music_db.db" "$1"; }

# --- the folder renamed while its scan reads it ---
# The rename follows the scan's first opening of a song file (inotify), so
# it comes while the scan reads, however fast the scan is.
python3 - "$work/music/a" "$work/watching" <<'PY' &
import ctypes, os, struct, sys
folder, ready = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
IN_OPEN, IN_ISDIR = 0x20, 0x40000000
libc.inotify_add_watch(fd, folder.encode(), IN_OPEN)
open(ready, "w").close()
while True:
    buf = os.read(fd, 65536)
    i = 0
    while i < len(buf):
        wd, mask, cookie, length = struct.unpack_from("iIII", buf, i)
        i += 16 + length
        if mask & IN_OPEN and not mask & IN_ISDIR:
            os.rename(folder, folder + ".away")
            sys.exit(0)
PY
watch_pid=$!
for _ in $(seq 100); do [ -e "$work/watching" ] && break; sleep 0.05; done
settings "$work/music/a"
start_app "$run_dir" rename
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
wait "$watch_pid"
check "the folder was renamed while the scan read it" test -d "$work/music/a.away"
check "the scan completes" wait_title "$win" "曲読み込み完了" 60
stored=$(sql "SELECT count(*) FROM songs")
blank=$(sql "SELECT count(*) FROM songs WHERE album <> 'Shore' OR title <> 'Tide' OR thumb_b64 = ''")
check "the rename came before the scan ended (stored $stored of $files)" test "$stored" -lt "$files"
check "no song is stored blank ($blank blank)" test "$blank" = 0
close_and_time "$win" "$app_pid"
mv "$work/music/a.away" "$work/music/a"
start_app "$run_dir" back
win=$(wait_window "Music Player Velmora")
check "the next start stores the rest" wait_title "$win" "${files}曲読み込み完了" 120
check "every song once, with its tags" \
  test "$(sql "SELECT count(*) FROM songs WHERE album = 'Shore' AND title = 'Tide'")" = "$files"
close_and_time "$win" "$app_pid"
check "no console line from the scans" test ! -s "$work/rename.out" -a ! -s "$work/back.out"

# --- a full disk: a 2 MB file system as the working directory ---
full=$work/full
mkdir -p "$full"
if mount -t tmpfs -o size=2m tmpfs "$full"; then
  cp "$src/assets/velmora.ico" "$full/"
  printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0"}' "$work/music/a" >"$full/settings.json"
  (cd "$full" && exec "$bin" >"$work/full.out" 2>"$work/full.err") &
  app_pid=$!
  win=$(wait_window "Music Player Velmora")
  check "full disk: the title says the songs were not stored" wait_title "$win" "楽曲データの保存に失敗しました" 60
  check "full disk: the title claims no count" sh -c "! wmctrl -l | grep -q 曲読み込み完了"
  check "full disk: one console line with the reason" \
    test "$(grep -c . "$work/full.out")" = 1 -a -n "$(sed -n 's/^楽曲データ保存エラー: \(..*\)$/\1/p' "$work/full.out")"
  echo "note: full disk reported as: $(cat "$work/full.out")"
  check "full disk: nothing stored" test "$(sqlite3 "$full/music_db.db" "SELECT count(*) FROM songs")" = 0
  close_and_time "$win" "$app_pid"
  umount "$full"
else
  echo "FAIL: cannot mount a small tmpfs (needs root)"; fail=1
fi

# --- a read-only music_db.db holding the songs of an earlier run ---
mkdir -p "$work/music/b"
for i in $(seq 20); do ln "$work/tagged.mp3" "$work/music/b/n$i.mp3"; done
settings "$work/music/b"
# As an earlier version of the program left it: no schema version yet.
sql "PRAGMA user_version = 0"
sum_before=$(sql "SELECT count(*), max(id), total(length(thumb_b64)) FROM songs")
if mount --bind "$run_dir/music_db.db" "$run_dir/music_db.db" && mount -o remount,ro,bind "$run_dir/music_db.db"; then
  start_app "$run_dir" readonly
  win=$(wait_window "Music Player Velmora")
  check "read-only: the title says the songs were not stored" wait_title "$win" "楽曲データの保存に失敗しました" 60
  check "read-only: one console line with the reason" \
    grep -qx "楽曲データ保存エラー: attempt to write a readonly database" "$work/readonly.out"
  check "read-only: exactly one line" test "$(grep -c . "$work/readonly.out")" = 1
  close_and_time "$win" "$app_pid"
  umount "$run_dir/music_db.db"
  check "read-only: the database is as it was" test "$(sql "SELECT count(*), max(id), total(length(thumb_b64)) FROM songs")" = "$sum_before"
else
  echo "FAIL: cannot bind-mount the database read-only (needs root)"; fail=1
fi

# click_volume <x>: clicks the volume bar and prints the ms until the settings
# save that the click makes.
click_volume() {
  python3 - "$run_dir/settings.json" "$win" "$1" <<'PY'
import json, subprocess, sys, time
path, win, x = sys.argv[1], sys.argv[2], sys.argv[3]
def volume():
    try:
        return json.load(open(path, encoding="utf-8")).get("volume")
    except Exception:
        return None
before = volume()
t0 = time.monotonic()
subprocess.run(["xdotool", "mousemove", "--window", win, x, "836", "click", "1"], check=True)
while volume() == before and time.monotonic() - t0 < 35:
    time.sleep(0.005)
print(int((time.monotonic() - t0) * 1000))
PY
}

# hold_lock <seconds>: another process holds BEGIN EXCLUSIVE; sets lock_pid
hold_lock() {
  python3 - "$run_dir/music_db.db" "$work/locked" "$1" <<'PY' &
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[3]))
PY
  lock_pid=$!
  for _ in $(seq 100); do [ -e "$work/locked" ] && break; sleep 0.05; done
}

# --- another process holds the database locked while the window is used ---
# One wheel notch brings rows whose thumbnails are not cached yet; then a
# click on the volume bar. Its answer is the settings save it makes.
click_while_locked() {  # click_while_locked <binary> <name>: sets answer_ms
  settings "$work/music/a"
  (cd "$run_dir" && exec "$1" >"$work/$2.out" 2>"$work/$2.err") &
  app_pid=$!
  win=$(wait_window "Music Player Velmora")
  wait_title "$win" "${files}曲読み込み完了" 60
  sleep 2
  unlocked_ms=$(click_volume 1320)
  hold_lock 40
  xdotool mousemove --window "$win" 800 400 click 5
  sleep 0.05
  answer_ms=$(click_volume 1290)
  kill "$lock_pid" 2>/dev/null; wait "$lock_pid" 2>/dev/null
  rm -f "$work/locked"
  close_and_time "$win" "$app_pid"
}
if [ -n "${VELMORA_BASELINE_BIN:-}" ]; then
  click_while_locked "$(realpath "$VELMORA_BASELINE_BIN")" locked_baseline
  echo "note: baseline binary answered the click after ${answer_ms} ms with the database locked (${unlocked_ms} ms unlocked)"
fi
click_while_locked "$bin" locked
echo "note: the click was answered after ${answer_ms} ms with the database locked (${unlocked_ms} ms unlocked)"
check "locked database: the click is answered within 500 ms (${answer_ms} ms)" test "$answer_ms" -lt 500
check "locked database: the volume was saved" grep -q '"volume"' "$run_dir/settings.json"

# --- a folder removed while the database is locked for a moment ---
# The removal waits for the lock on its own thread: the window answers a
# click meanwhile, and the removal completes once the lock is gone.
remove_while_locked() {  # remove_while_locked <binary> <name>: sets answer_ms
  settings "$work/music/a"
  (cd "$run_dir" && exec "$1" >"$work/$2.out" 2>"$work/$2.err") &
  app_pid=$!
  win=$(wait_window "Music Player Velmora")
  wait_title "$win" "曲読み込み完了" 60
  sleep 1
  hold_lock 2
  xdotool mousemove --window "$win" 614 22 click 1
  sleep 0.3
  xdotool mousemove --window "$win" 660 38 click 1
  sleep 0.2
  answer_ms=$(click_volume 1340)
  wait "$lock_pid" 2>/dev/null
  rm -f "$work/locked"
}
if [ -n "${VELMORA_BASELINE_BIN:-}" ]; then
  cp "$run_dir/music_db.db" "$work/before_removal.db"
  remove_while_locked "$(realpath "$VELMORA_BASELINE_BIN")" removal_baseline
  echo "note: baseline binary answered a click during the removal after ${answer_ms} ms"
  close_and_time "$win" "$app_pid"
  cp "$work/before_removal.db" "$run_dir/music_db.db"
fi
remove_while_locked "$bin" removal
echo "note: a click during the removal was answered after ${answer_ms} ms"
check "removal under a lock: the click is answered within 500 ms (${answer_ms} ms)" test "$answer_ms" -lt 500
check "removal under a lock: it completes after the lock" wait_title "$win" "フォルダ未選択" 10
check "removal under a lock: the folder's songs are gone" test "$(sql "SELECT count(*) FROM songs")" = 0
close_and_time "$win" "$app_pid"
check "removal under a lock: the folder is unregistered" \
  python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["music_folders"] == []' "$run_dir/settings.json"

# --- a library made before the schema had a version opens and is kept ---
old_dir=$work/old
mkdir -p "$old_dir" "$work/music/c"
cp "$src/assets/velmora.ico" "$old_dir/"
ln "$work/tagged.mp3" "$work/music/c/new.mp3"
# The files of the stored rows are there (a row whose file is gone would go).
ln "$work/tagged.mp3" "$work/music/c/old1.mp3"
ln "$work/tagged.mp3" "$work/music/c/old2.mp3"
sqlite3 "$old_dir/music_db.db" "
CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT UNIQUE, folder_path TEXT,
  title TEXT, album TEXT, artist TEXT, genre TEXT, track_num INTEGER, album_cat TEXT, thumb_b64 TEXT);
INSERT INTO songs (filepath, folder_path, title, album, artist, genre, track_num, album_cat, thumb_b64) VALUES
  ('$work/music/c/old1.mp3', '$work/music/c', 'Old one', 'Past', 'Mio', 'Pop', 1, 'P', ''),
  ('$work/music/c/old2.mp3', '$work/music/c', 'Old two', 'Past', 'Mio', 'Pop', 2, 'P', '');"
columns_before=$(sqlite3 "$old_dir/music_db.db" "SELECT group_concat(name || ' ' || type) FROM pragma_table_info('songs')")
printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0"}' "$work/music/c" >"$old_dir/settings.json"
(cd "$old_dir" && exec "$bin" >"$work/old.out" 2>"$work/old.err") &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "old library: opens and adds the new song to its two" wait_title "$win" "3曲読み込み完了" 30
close_and_time "$win" "$app_pid"
check "old library: the schema has a version now" test "$(sqlite3 "$old_dir/music_db.db" "PRAGMA user_version")" = 3
check "old library: the indexes of the files' states and of a load are there" \
  test "$(sqlite3 "$old_dir/music_db.db" "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)")" = "songs_file_state,songs_listing"
check "old library: the table keeps its ten columns and gains the files' states" \
  test "$(sqlite3 "$old_dir/music_db.db" "SELECT group_concat(name || ' ' || type) FROM pragma_table_info('songs')")" = "$columns_before,file_mtime_ns INTEGER,file_size INTEGER"
check "old library: the stored songs were not read again (their tags kept)" \
  test "$(sqlite3 "$old_dir/music_db.db" "SELECT count(*) FROM songs WHERE title LIKE 'Old %' AND file_size > 0")" = 2
check "old library: its rows keep their ids" \
  test "$(sqlite3 "$old_dir/music_db.db" "SELECT group_concat(id || title, ',') FROM songs ORDER BY id")" = "1Old one,2Old two,3Tide"

# --- a songs table that cannot be read (made by another program): the start
# ends with the reason, as it did when the read ran before the event loop ---
odd_dir=$work/odd
mkdir -p "$odd_dir"
cp "$src/assets/velmora.ico" "$odd_dir/"
sqlite3 "$odd_dir/music_db.db" "CREATE TABLE songs (id INTEGER PRIMARY KEY, filepath TEXT UNIQUE)"
printf '{"music_folders": [], "geometry": "1400x900+0+0"}' >"$odd_dir/settings.json"
start_app "$odd_dir" odd
wait_exit "$app_pid" 20; rc=$?
app_pid=""
check "unreadable table: the program ends with status 1 (got $rc)" test "$rc" = 1
check "unreadable table: the reason on the error stream" \
  grep -qx 'velmora: cannot read the song database "music_db.db": no such column: folder_path' "$work/odd.err"
check "unreadable table: the table is left as it was" \
  test "$(sqlite3 "$odd_dir/music_db.db" "SELECT group_concat(name) FROM pragma_table_info('songs')")" = "id,filepath"

if grep -l "runtime error\|AddressSanitizer" "$work"/*.err 2>/dev/null; then
  echo "FAIL: a sanitizer reported a fault"; fail=1
fi
finish e2e_db_faults
