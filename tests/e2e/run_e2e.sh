#!/usr/bin/env bash
# The real program under Xvfb with a window manager: first start in an empty
# working directory, close through the window manager, restart at a changed
# geometry, and a start without the icon.
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

work=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
disp=""
for n in $(seq 91 140); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then disp=":$n"; break; fi
done
[ -n "$disp" ] || { echo "FAIL: no free X display"; exit 1; }
Xvfb "$disp" -screen 0 2560x1600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$disp
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

export SDL_AUDIODRIVER=dummy
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

run_dir=$work/run
mkdir -p "$run_dir"
cp "$src/assets/velmora.ico" "$run_dir/"

wait_window() {  # prints the window id once a window titled like $1 exists
  for _ in $(seq 200); do
    local id
    id=$(wmctrl -l 2>/dev/null | awk -v t="$1" 'index($0, t) {print $1; exit}')
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
wait_exit() {  # wait_exit <pid> <seconds>: exit status, or 124 on time-out
  for _ in $(seq $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; return $?; fi
    sleep 0.1
  done
  return 124
}

# --- first start ---
(cd "$run_dir" && exec "$bin" >"$work/out1.log" 2>"$work/err1.log") &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
title=$(wmctrl -l | awk -v id="$win" '$1 == id {$1=$2=$3=""; sub(/^ +/, ""); print}')
check "title is the program name" test "$title" = "Music Player Velmora"
sleep 0.5
check "database file exists" test -f "$run_dir/music_db.db"
cols=$(sqlite3 "$run_dir/music_db.db" "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('songs')")
check "songs table has its columns" test "$cols" = "id:INTEGER,filepath:TEXT,folder_path:TEXT,title:TEXT,album:TEXT,artist:TEXT,genre:TEXT,track_num:INTEGER,album_cat:TEXT,thumb_b64:TEXT"
check "no settings file before the first save" test ! -e "$run_dir/settings.json"
size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
check "opens at 1920x1080 (got $size)" test "$size" = "1920x1080"

wmctrl -i -c "$win"
wait_exit "$app_pid" 10; rc=$?
app_pid=""
check "closes with status 0 (got $rc)" test "$rc" = 0
check "settings written" test -f "$run_dir/settings.json"
python3 - "$run_dir/settings.json" <<'PY' && echo "ok: settings hold the defaults" || { echo "FAIL: settings defaults"; exit 1; }
import json, re, sys
raw = open(sys.argv[1], encoding="utf-8").read()
d = json.loads(raw)
assert list(d) == ["music_folders", "volume", "geometry", "column_widths"], list(d)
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
(cd "$run_dir" && exec "$bin" >"$work/out2.log" 2>"$work/err2.log") &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "window appears again" test -n "$win"
sleep 1
size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
check "reopens at 800x600 (got $size)" test "$size" = "800x600"
wmctrl -i -c "$win"
wait_exit "$app_pid" 10; rc=$?
app_pid=""
check "second close with status 0 (got $rc)" test "$rc" = 0
geo=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["geometry"])' "$run_dir/settings.json")
check "geometry with position survives the round trip (got $geo)" test "$geo" = "800x600+120+90"

# --- no icon ---
noicon=$work/noicon
mkdir -p "$noicon"
(cd "$noicon" && exec "$bin" >"$work/out3.log" 2>"$work/err3.log") &
app_pid=$!
wait_exit "$app_pid" 20; rc=$?
app_pid=""
check "without the icon it exits non-zero (got $rc)" test "$rc" != 0 -a "$rc" != 124
check "and says why on standard error" grep -q "velmora.ico" "$work/err3.log"
check "and leaves no window" test -z "$(wmctrl -l | grep 'Music Player Velmora')"

if [ $fail -ne 0 ]; then
  echo "--- stderr of the runs ---"; cat "$work"/err*.log
  exit 1
fi
echo "e2e: all checks passed"
