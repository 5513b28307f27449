#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The application shell in the real window: the saved position is kept on
# every start; SIGTERM, SIGINT and SIGHUP close like the close button; one
# program per data folder (a second start raises the first and writes
# nothing; a killed first does not block the next; two folders side by side).
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

setting() {  # setting <dir> <key>: one value of that folder's settings.json
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]])' \
    "$1/settings.json" "$2" 2>/dev/null
}
client_pos() {  # the window's absolute position on the screen, "x,y"
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x "," y}'
}
new_dir() {
  mkdir -p "$1" && cp "$src/assets/velmora.ico" "$1/"
}
# kill_and_time <signal> <pid>: sets rc and close_ms
kill_and_time() {
  local t0 t1
  t0=$(date +%s%N)
  kill -"$1" "$2"
  wait_exit "$2" 5; rc=$?
  t1=$(date +%s%N)
  close_ms=$(((t1 - t0) / 1000000))
  app_pid=""
}

# --- 0. odd settings files in the real program ---
odd_dir=$work/odd
new_dir "$odd_dir"
mkdir -p "$work/m"
for i in 1 2 3; do cp "$src/tests/fixtures/tone.mp3" "$work/m/t$i.mp3"; done
# One folder under three spellings, inside a file nested 120,000 deep, kept
# elsewhere behind a symbolic link and private to its owner.
mkdir -p "$work/conf"
python3 - "$work/conf/real.json" "$work/m" <<'PY'
import json, sys
path, m = sys.argv[1], sys.argv[2]
folders = json.dumps([m + "/", m + "//", m])
open(path, "w").write('{"music_folders": %s, "volume": 41, "geometry": "1000x700+0+0", "x": %s%s}'
                      % (folders, "[" * 120000, "]" * 120000))
PY
chmod 600 "$work/conf/real.json"
cp -p "$work/conf/real.json" "$work/real.json.orig"
ln -s "$work/conf/real.json" "$odd_dir/settings.json"
start_app "$odd_dir" odd
win=$(wait_window "Music Player Velmora")
check "a deeply nested settings file starts the program" test -n "$win"
check "its folder is scanned once" wait_title "$win" "3曲読み込み完了" 30
close_and_time "$win" "$app_pid"
check "and closes with status 0 (got $rc)" test "$rc" = 0
# The link is read, but a save replaces it by a file of its own: nothing is
# ever written through it.
check "settings.json is now a file of its own, not the link" test -f "$odd_dir/settings.json" -a ! -L "$odd_dir/settings.json"
check "the link's target is as it was" cmp -s "$work/conf/real.json" "$work/real.json.orig"
check "and keeps mode 0600 ($(stat -c %a "$work/conf/real.json"))" test "$(stat -c %a "$work/conf/real.json")" = 600
check "the new file holds the folder once and the volume" python3 -c '
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["music_folders"] == [sys.argv[2]] and d["volume"] == 41, d
' "$odd_dir/settings.json" "$work/m"
check "no temporary file is left" test "$(ls -A "$work/conf")" = real.json
check "the songs are stored under the one folder" \
  test "$(sqlite3 "$odd_dir/music_db.db" "SELECT count(*) || ' ' || count(DISTINCT folder_path) || ' ' || max(folder_path) FROM songs")" = "3 1 $work/m"

# --- 1. the saved position on every start ---
geo_dir=$work/geo
new_dir "$geo_dir"
starts=${GEOMETRY_STARTS:-24}
misplaced=0
first_pos=""
for i in $(seq "$starts"); do
  case $((i % 3)) in
    0) want="1500x850+0+0" ;;
    1) want="1600x900+0+0" ;;
    2) want="1200x700+300+200" ;;
  esac
  printf '{"geometry": "%s"}' "$want" >"$geo_dir/settings.json"
  start_app "$geo_dir" "geo$i"
  win=$(wait_window "Music Player Velmora")
  # Long enough for a window manager that moves the window late to have done so.
  sleep 0.6
  pos=$(client_pos "$win")
  close_and_time "$win" "$app_pid"
  got=$(setting "$geo_dir" geometry)
  if [ "$got" != "$want" ]; then
    echo "start $i: wanted $want, window at $pos, saved $got"
    misplaced=$((misplaced + 1))
  fi
  # The window's client area sits at the saved frame position plus the frame.
  if [ "$want" = "1500x850+0+0" ]; then
    [ -z "$first_pos" ] && first_pos=$pos
    if [ "$pos" != "$first_pos" ]; then
      echo "start $i: window at $pos, earlier at $first_pos"
      misplaced=$((misplaced + 1))
    fi
  fi
done
check "the window opens at its saved place in each of $starts starts ($misplaced misplaced)" test "$misplaced" = 0
case "$first_pos" in
  [0-9],[0-9]* | [0-9][0-9],[0-9]*) check "a +0+0 window sits at the top left ($first_pos)" true ;;
  *) check "a +0+0 window sits at the top left ($first_pos)" false ;;
esac

# --- 2. quit signals while scans run and while a song plays ---
sig_dir=$work/sig
new_dir "$sig_dir"
python3 - "$src/tests/fixtures/tone.mp3" "$work/music" 6000 <<'PY'
import os, sys
src, root, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for folder in ("a", "b"):
    d = os.path.join(root, folder)
    os.makedirs(d)
    for i in range(n):
        os.link(src, os.path.join(d, f"{folder}{i:05d}.mp3"))
PY
folders_json="[\"$work/music/a\", \"$work/music/b\"]"
for sig in TERM INT HUP; do
  rm -f "$sig_dir/music_db.db"
  printf '{"music_folders": %s, "geometry": "1400x900+0+0", "volume": 33}' "$folders_json" >"$sig_dir/settings.json"
  start_app "$sig_dir" "sig-$sig"
  win=$(wait_window "Music Player Velmora")
  wait_title "$win" "読み込み中" 10
  title=$(window_title "$win")
  sleep 0.3
  rm -f "$sig_dir/settings.json"
  kill_and_time "$sig" "$app_pid"
  check "SIG$sig during the scans ends with status 0 (got $rc)" test "$rc" = 0
  check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000
  check "and saves the settings like the close button" python3 -c '
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["music_folders"] == [sys.argv[2], sys.argv[3]] and d["volume"] == 33 and d["geometry"] == "1400x900+0+0", d
' "$sig_dir/settings.json" "$work/music/a" "$work/music/b"
  case "$title" in *読み込み中*) ;; *) echo "note: the scans had finished before SIG$sig ($title)" ;; esac
done

# While playing (after the scans are done).
start_app "$sig_dir" play
win=$(wait_window "Music Player Velmora")
check "the scans complete" wait_title "$win" "12000曲読み込み完了" 120
sleep 0.5
xdotool mousemove --window "$win" 800 150 click --repeat 2 --delay 60 1
sleep 1
check "a song starts without an error" test ! -s "$work/play.out"
rm -f "$sig_dir/settings.json"
kill_and_time TERM "$app_pid"
check "SIGTERM while playing ends with status 0 (got $rc)" test "$rc" = 0
check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000
check "and saves the settings" test "$(setting "$sig_dir" volume)" = 33

# While the folder dialog is open (it runs an event loop of its own).
start_app "$sig_dir" dialog
win=$(wait_window "Music Player Velmora")
wait_title "$win" "曲読み込み完了" 60
sleep 0.5
# "フォルダ追加", the first toolbar button, at the left of the right pane.
xdotool mousemove --window "$win" 507 22 click 1
check "the folder dialog opens" wait_window "音楽フォルダを選択してください" >/dev/null
rm -f "$sig_dir/settings.json"
kill_and_time TERM "$app_pid"
check "SIGTERM with the dialog open ends with status 0 (got $rc)" test "$rc" = 0
check "within a second (took ${close_ms} ms)" test "$close_ms" -le 1000
check "and saves the settings" test "$(setting "$sig_dir" volume)" = 33

# --- 3. one program per data folder ---
a_dir=$work/inst-a
b_dir=$work/inst-b
new_dir "$a_dir"
new_dir "$b_dir"
printf '{"geometry": "900x600+0+0"}' >"$a_dir/settings.json"
printf '{"geometry": "900x600+1000+0"}' >"$b_dir/settings.json"
start_app "$a_dir" inst-a
a_pid=$app_pid
a_win=$(wait_window "Music Player Velmora")
# The same title: tell B's window from A's by the ids before and after.
start_app "$b_dir" inst-b
b_pid=$app_pid
b_win=""
for _ in $(seq 100); do
  b_win=$(wmctrl -l | awk -v a="$a_win" 'index($0, "Music Player Velmora") && $1 != a {print $1; exit}')
  [ -n "$b_win" ] && break
  sleep 0.1
done
check "two folders run side by side" test -n "$b_win" -a -n "$a_win"
check "both programs are running" kill -0 "$a_pid" "$b_pid"
sleep 0.5
xdotool windowactivate --sync "$b_win" 2>/dev/null
active_hex() { printf '0x%08x' "$(xdotool getactivewindow 2>/dev/null || echo 0)"; }
check "the second folder's window is active ($(active_hex) = $b_win)" test "$(active_hex)" = "$b_win"

snapshot() { (cd "$1" && ls -lA --time-style=+%s.%N && sha256sum settings.json music_db.db); }
before=$(snapshot "$a_dir")
t0=$(date +%s%N)
(cd "$a_dir" && exec "$bin" >"$work/inst-a2.out" 2>"$work/inst-a2.err") &
second=$!
wait_exit "$second" 5; rc=$?
t1=$(date +%s%N)
check "a second start in the same folder ends with status 0 (got $rc)" test "$rc" = 0
check "quickly (took $(((t1 - t0) / 1000000)) ms)" test $(((t1 - t0) / 1000000)) -le 3000
raised=0
for _ in $(seq 40); do
  [ "$(active_hex)" = "$a_win" ] && { raised=1; break; }
  sleep 0.05
done
check "the first window is raised and active ($(active_hex) = $a_win)" test "$raised" = 1
stacked_top=$(xprop -root _NET_CLIENT_LIST_STACKING | awk -F', ' '{print $NF}' | sed 's/.*# //')
check "and on top of the other ($stacked_top)" test "$(printf '0x%08x' "$stacked_top")" = "$a_win"
check "the second start wrote nothing (settings.json, music_db.db, the folder)" test "$(snapshot "$a_dir")" = "$before"
check "the second start printed nothing" test ! -s "$work/inst-a2.out"

# A minimised first window comes back as well.
xdotool windowminimize --sync "$a_win" 2>/dev/null
check "the first window is minimised" sh -c "xprop -id $a_win _NET_WM_STATE | grep -q HIDDEN"
(cd "$a_dir" && exec "$bin" >"$work/inst-a4.out" 2>"$work/inst-a4.err") &
second=$!
wait_exit "$second" 5; rc=$?
check "another start ends with status 0 (got $rc)" test "$rc" = 0
raised=0
for _ in $(seq 40); do
  [ "$(active_hex)" = "$a_win" ] && ! xprop -id "$a_win" _NET_WM_STATE | grep -q HIDDEN && { raised=1; break; }
  sleep 0.05
done
check "and brings the minimised window back, active" test "$raised" = 1
check "still writing nothing" test "$(snapshot "$a_dir")" = "$before"

# A first program killed outright does not block the next start.
kill -9 "$a_pid"
wait "$a_pid" 2>/dev/null
start_app "$a_dir" inst-a3
a3_win=""
for _ in $(seq 100); do
  a3_win=$(wmctrl -l | awk -v b="$b_win" 'index($0, "Music Player Velmora") && $1 != b {print $1; exit}')
  [ -n "$a3_win" ] && break
  sleep 0.1
done
check "after kill -9 the folder starts again" test -n "$a3_win"
check "and runs" kill -0 "$app_pid"
close_and_time "$a3_win" "$app_pid"
check "and closes with status 0 (got $rc)" test "$rc" = 0
app_pid=$b_pid
kill_and_time TERM "$b_pid"
check "the other folder's program ends with status 0 (got $rc)" test "$rc" = 0

if grep -l "runtime error\|AddressSanitizer" "$work"/*.err 2>/dev/null; then
  echo "FAIL: a sanitizer reported a fault"; fail=1
fi
finish e2e_shell
