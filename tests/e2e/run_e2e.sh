#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under Xvfb with a window manager: first start in an empty
# working directory, close through the window manager, restart at a changed
# geometry, a start without the icon and one with a broken database.
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

run_dir=$work/run
mkdir -p "$run_dir"
cp "$src/assets/velmora.ico" "$run_dir/"

# --- first start ---
start_app "$run_dir" run1
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
title=$(window_title "$win")
check "title is the program name" test "$title" = "Music Player Velmora"
sleep 0.5
check "database file exists" test -f "$run_dir/music_db.db"
cols=$(sqlite3 "$run_dir/music_db.db" "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('songs')")
check "songs table has its columns" test "$cols" = "id:INTEGER,filepath:TEXT,folder_path:TEXT,title:TEXT,album:TEXT,artist:TEXT,genre:TEXT,track_num:INTEGER,album_cat:TEXT,thumb_b64:TEXT,file_mtime_ns:INTEGER,file_size:INTEGER"
check "no settings file before the first save" test ! -e "$run_dir/settings.json"
size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
check "opens at 1920x1080 (got $size)" test "$size" = "1920x1080"

close_and_time "$win" "$app_pid" 10
check "closes with status 0 (got $rc)" test "$rc" = 0
check "settings written" test -f "$run_dir/settings.json"
python3 - "$run_dir/settings.json" <<'PY' && echo "ok: settings hold the defaults" || { echo "FAIL: settings defaults"; exit 1; }
import json, re, sys
raw = open(sys.argv[1], encoding="utf-8").read()
d = json.loads(raw)
# The four original members first, in their order; then what a restart brings back.
assert list(d)[:4] == ["music_folders", "volume", "geometry", "column_widths"], list(d)
assert list(d)[4:] == ["maximized", "view", "sort_column", "sort_ascending", "filter_target", "filter_value",
                       "last_song", "last_position"], list(d)
assert d["maximized"] is False and d["view"] == "list" and d["last_song"] == "", d
assert d["music_folders"] == [] and d["volume"] == 20, d
assert re.fullmatch(r"1920x1080\+-?\d+\+-?\d+", d["geometry"]), d["geometry"]
assert d["column_widths"] == {"#0": 90, "track": 45, "title": 240, "album": 200, "artist": 180, "genre": 120}
assert '    "music_folders": [],\n' in raw and not raw.endswith("\n")
PY
[ $? -eq 0 ] || fail=1

# --- restart at a changed geometry ---
python3 - "$run_dir/settings.json" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["geometry"] = "800x600+120+90"
open(p, "w", encoding="utf-8").write(json.dumps(d, indent=4, ensure_ascii=False))
PY
start_app "$run_dir" run2
win=$(wait_window "Music Player Velmora")
check "window appears again" test -n "$win"
sleep 1
size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
check "reopens at 800x600 (got $size)" test "$size" = "800x600"
close_and_time "$win" "$app_pid" 10
check "second close with status 0 (got $rc)" test "$rc" = 0
geo=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["geometry"])' "$run_dir/settings.json")
check "geometry with position survives the round trip (got $geo)" test "$geo" = "800x600+120+90"

# --- no icon ---
noicon=$work/noicon
mkdir -p "$noicon"
start_app "$noicon" noicon
wait_exit "$app_pid" 20; rc=$?
app_pid=""
check "without the icon it exits non-zero (got $rc)" test "$rc" != 0 -a "$rc" != 124
check "and says why on standard error" grep -q "velmora.ico" "$work/noicon.err"
check "and leaves no window" test -z "$(wmctrl -l | grep 'Music Player Velmora')"

# --- a registered fixture folder is scanned at start-up ---
lib_dir=$work/lib
mkdir -p "$lib_dir" "$work/fixture_music/sub"
cp "$src/assets/velmora.ico" "$lib_dir/"
cp "$src"/tests/fixtures/tone.{mp3,flac,ogg} "$work/fixture_music/"
cp "$src"/tests/fixtures/tone.{wav,m4a} "$src"/tests/fixtures/cover.jpg "$work/fixture_music/sub/"
printf '{"music_folders": ["%s"]}' "$work/fixture_music" >"$lib_dir/settings.json"
start_app "$lib_dir" lib
win=$(wait_window "Music Player Velmora")
check "the window of the library run appears" test -n "$win"
seen_loading=no
for _ in $(seq 100); do
  t=$(window_title "$win")
  case "$t" in
    *"楽曲データを読み込み中..."*) seen_loading=yes ;;
    *"5曲読み込み完了"*) break ;;
  esac
  sleep 0.05
done
# A scan of five files can finish before the first look; then the title
# must already show the count.
check "the title ends with the count (got $(window_title "$win"))" test "$(window_title "$win")" = "Music Player Velmora - 5曲読み込み完了"
echo "note: loading title seen: $seen_loading"
check "the database holds the five files in walk order" test "$(sqlite3 "$lib_dir/music_db.db" "SELECT group_concat(substr(filepath, length('$work/fixture_music') + 2), ',') FROM (SELECT filepath FROM songs ORDER BY id)" | tr ',' '\n' | sed 's/^sub\///' | sort | tr '\n' ' ')" = "tone.flac tone.m4a tone.mp3 tone.ogg tone.wav "
check "sub-folder files come after the folder's own" test "$(sqlite3 "$lib_dir/music_db.db" "SELECT group_concat(instr(filepath, '/sub/') > 0, '') FROM (SELECT filepath FROM songs ORDER BY id)")" = "00011"
import -window "$win" "$work/library.png" 2>/dev/null
check "a screenshot of the list can be taken" test -s "$work/library.png"
[ -n "${E2E_SHOTS:-}" ] && cp "$work/library.png" "$E2E_SHOTS/"
close_and_time "$win" "$app_pid"
check "the library run closes with status 0 (got $rc)" test "$rc" = 0

# --- a music_db.db that is not a database ---
baddb=$work/baddb
mkdir -p "$baddb"
cp "$src/assets/velmora.ico" "$baddb/"
printf 'these are not the bytes of an SQLite database, and they must stay as they are\n' >"$baddb/music_db.db"
before=$(sha256sum "$baddb/music_db.db")
start_app "$baddb" baddb
wait_exit "$app_pid" 20; rc=$?
app_pid=""
check "a broken database ends start-up non-zero (got $rc)" test "$rc" != 0 -a "$rc" != 124
check "with a message naming the database" grep -q "music_db.db" "$work/baddb.err"
check "and the file is left as it was" test "$(sha256sum "$baddb/music_db.db")" = "$before"
check "and no settings file is written" test ! -e "$baddb/settings.json"

finish e2e
