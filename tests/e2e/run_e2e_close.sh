#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Closing at any moment: while two scans run, while a song plays and while
# the seek bar is held. Each close must end the program within a second with
# the settings saved; an unfinished scan stores nothing, and the next start
# finds the same files again.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files_per_folder=${FILES_PER_FOLDER:-10000}
run_dir=$work/run
mkdir -p "$run_dir"
cp "$src/assets/velmora.ico" "$run_dir/"
# Hard links: thousands of real mp3 files at no disk cost.
python3 - "$src/tests/fixtures/tone.mp3" "$work/music" "$files_per_folder" <<'PY'
import os, sys
src, root, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for folder in ("a", "b"):
    d = os.path.join(root, folder)
    os.makedirs(d)
    for i in range(n):
        os.link(src, os.path.join(d, f"{folder}{i:05d}.mp3"))
PY
total=$((2 * files_per_folder))
printf '{"music_folders": ["%s", "%s"], "geometry": "1400x900+0+0"}' "$work/music/a" "$work/music/b" >"$run_dir/settings.json"
rows() { sqlite3 "$run_dir/music_db.db" "SELECT count(*) FROM songs"; }

# --- close while both scans run ---
start_app "$run_dir" scan
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
wait_title "$win" "読み込み中" 10
title=$(window_title "$win")
close_and_time "$win" "$app_pid"
check "closing during the scans ends with status 0 (got $rc)" test "$rc" = 0
check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000
# A scan stores all of its files or none: a scan can commit between the
# last look at the title and the close, so one whole folder may be there.
stored=$(rows)
check "no scan is stored in part (rows: $stored)" test "$stored" = 0 -o "$stored" = "$files_per_folder" -o "$stored" = "$total"
case "$title" in
  *読み込み中*) [ "$stored" != "$total" ] || echo "note: both scans committed before the close" ;;
  *) echo "note: the scans had finished before the close (title: $title)" ;;
esac
check "settings keep both folders" python3 -c '
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["music_folders"] == [sys.argv[2], sys.argv[3]], d' "$run_dir/settings.json" "$work/music/a" "$work/music/b"

# --- the next start finds every file ---
start_app "$run_dir" rescan
win=$(wait_window "Music Player Velmora")
check "finished scans report every song" wait_title "$win" "${total}曲読み込み完了" 120
check "every file is stored once" test "$(rows)" = "$total"

# --- close while a song plays ---
sleep 0.5
xdotool mousemove --window "$win" 800 150 click --repeat 2 --delay 60 1
sleep 0.8
check "a double click starts the song without an error" test ! -s "$work/rescan.out"
close_and_time "$win" "$app_pid"
check "closing while playing ends with status 0 (got $rc)" test "$rc" = 0
check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000

# --- close while the seek bar is held ---
start_app "$run_dir" seek
win=$(wait_window "Music Player Velmora")
wait_title "$win" "曲読み込み完了" 120
sleep 0.5
xdotool mousemove --window "$win" 800 150 click --repeat 2 --delay 60 1
sleep 0.5
xdotool mousemove --window "$win" 500 768 mousedown 1
sleep 0.3
xdotool mousemove --window "$win" 600 768
sleep 0.2
rm -f "$run_dir/settings.json"
close_and_time "$win" "$app_pid"
xdotool mouseup 1 2>/dev/null
check "closing during a seek ends with status 0 (got $rc)" test "$rc" = 0
check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000
check "and saves the settings" test -s "$run_dir/settings.json"
check "the library is intact" test "$(rows)" = "$total"

if grep -l "runtime error\|AddressSanitizer" "$work"/*.err 2>/dev/null; then
  echo "FAIL: a sanitizer reported a fault"; fail=1
fi
finish e2e_close
