#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first days of a desktop user, in the real window on a 1600x1000 screen
# and a private session bus: the window fits the screen, --help and
# --version need neither display nor audio, files given on the command line
# play in a new player and in the running one (MPRIS metadata read with
# playerctl), and a restart brings back the view, the sort and the paused song.
#   run_e2e_desktop.sh <program> <source dir>
set -uo pipefail
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
pc() { playerctl -p velmora "$@" 2>/dev/null; }
until_ok() {
  local n=$(($1 * 20)); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}
title_is() { test "$(pc metadata xesam:title)" = "$1"; }

# --- help and version: no display, no audio device ---
out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=none "$bin" --help 2>&1); rc=$?
check "--help exits 0 without a display ($rc)" test "$rc" = 0
check "--help prints the usage in Japanese and English" bash -c "grep -q '使い方' <<<\"\$1\" && grep -q 'Usage:' <<<\"\$1\"" _ "$out"
out=$(env -u DISPLAY SDL_AUDIODRIVER=none "$bin" --version 2>&1); rc=$?
check "--version exits 0 and prints it ($out)" test "$rc" = 0 -a "$out" = "velmora 1.0.0"
env -u DISPLAY "$bin" --frobnicate >/dev/null 2>&1; rc=$?
check "an unknown option is a usage error ($rc)" test "$rc" = 2

music=$work/home/Music
mkdir -p "$music" "$work/run" "$work/elsewhere"
python3 - "$music" "$work/elsewhere" <<'PY'
import math, sys, wave
def song(path, seconds, f):
    w = wave.open(path, "wb"); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
    w.writeframes(bytes(int(128 + 20 * math.sin(2 * math.pi * f * n / 8000)) for n in range(8000 * seconds)))
    w.close()
for i, name in enumerate(["alpha", "bravo", "charlie"]):
    song(f"{sys.argv[1]}/{name}.wav", 30, 220 * (i + 1))
song(f"{sys.argv[2]}/outside.wav", 30, 330)
PY
cp "$src/assets/velmora.ico" "$work/run/"
printf '{"music_folders": ["%s"]}' "$music" >"$work/run/settings.json"
export HOME=$work/home XDG_CACHE_HOME=$work/cache

SCREEN_SIZE=1600x1000 start_display

# --- first start: the hint, then the folder dialog: dark, Japanese, in ~/Music ---
mkdir -p "$work/first"
cp "$src/assets/velmora.ico" "$work/first/"
start_app "$work/first" first
win=$(wait_window "Music Player Velmora")
check "first start: window appears" test -n "$win"
sleep 1
grey_in() {  # grey_in <png> <x> <y> <w> <h>: pixels of the secondary text colour's shades
  python3 - "$@" <<'PY'
import subprocess, sys
png, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
raw = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "rgb:-"], capture_output=True).stdout
print(sum(1 for i in range(0, len(raw) - 2, 3) if raw[i] > 120 and raw[i] == raw[i + 1] == raw[i + 2]))
PY
}
import -window "$win" "$work/first.png"
hint=$(grey_in "$work/first.png" 600 440 800 80)
check "first start: the hint shows in the list area ($hint grey pixels)" test "$hint" -gt 200
xdotool mousemove --window "$win" 507 21 click 1
dlg=$(wait_window "音楽フォルダを選択してください")
check "the folder dialog opens with its title" test -n "$dlg"
sleep 1
import -window "$dlg" "$work/dialog.png"
[ -n "${E2E_SHOTS:-}" ] && cp "$work/dialog.png" "$work/first.png" "$E2E_SHOTS/"
dark=$(python3 - "$work/dialog.png" <<'PY'
import subprocess, sys
raw = subprocess.run(["convert", sys.argv[1], "rgb:-"], capture_output=True).stdout
px = [raw[i] + raw[i + 1] + raw[i + 2] for i in range(0, len(raw) - 2, 3)]
print(100 * sum(1 for p in px if p < 240) // max(1, len(px)))
PY
)
check "the dialog is dark ($dark% of its pixels)" test "$dark" -ge 80
xdotool key --window "$dlg" Return
check "accepted at once, it registers the music folder it opened in" until_ok 5 python3 -c '
import json, sys
sys.exit(json.load(open(sys.argv[1]))["music_folders"] != [sys.argv[2]])' "$work/first/settings.json" "$music"
check "the scan completes" wait_title "$win" "3曲読み込み完了" 20
import -window "$win" "$work/first_after.png"
hint=$(grey_in "$work/first_after.png" 600 440 800 80)
check "the hint is gone ($hint grey pixels)" test "$hint" -lt 50
close_and_time "$win" "$app_pid"

# --- a new player given a library file: it plays as that song, the window fits ---
(cd "$work/run" && exec "$bin" "$music/bravo.wav" >"$work/new.out" 2>"$work/new.err") &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
check "the scan completes" wait_title "$win" "3曲読み込み完了" 20
read -r fx fy fw fh < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
read -r el er et eb < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
check "the window with its frame fits the 1600x1000 screen ($fw x $fh at $fx,$fy; frame $el $er $et $eb)" \
  test $((fx - el)) -ge 0 -a $((fy - et)) -ge 0 -a $((fx + fw + er)) -le 1600 -a $((fy + fh + eb)) -le 1000
check "playerctl finds the player" until_ok 5 bash -c "playerctl -l 2>/dev/null | grep -qx velmora"
check "new player: the library file plays (title $(pc metadata xesam:title))" until_ok 5 title_is bravo
check "new player: status Playing" until_ok 3 bash -c "test \"\$(playerctl -p velmora status)\" = Playing"

# --- the running player is handed a file from outside the library ---
(cd "$work/run" && "$bin" "file://$work/elsewhere/outside.wav"); rc=$?
check "the second start hands over and ends with 0 ($rc)" test "$rc" = 0
check "running player: the outside file plays with its tags ($(pc metadata xesam:title))" until_ok 5 title_is outside
check "it is not added to the library" bash -c "! sqlite3 '$work/run/music_db.db' \"select filepath from songs\" | grep -q outside"
check "the title still counts three songs" wait_title "$win" "3曲読み込み完了" 1
# A missing file: one error line, nothing else changes.
(cd "$work/run" && "$bin" "$work/nothing.mp3")
sleep 0.5
check "a missing file prints one error line" test "$(grep -c '^再生エラー: ' "$work/new.out")" = 1
check "and the song stays" title_is outside
# Desktop actions reach the running player.
(cd "$work/run" && "$bin" --play-pause)
check "desktop action play-pause pauses" until_ok 3 bash -c "test \"\$(playerctl -p velmora status)\" = Paused"
(cd "$work/run" && "$bin" "$music/alpha.wav")
check "running player: a library file plays ($(pc metadata xesam:title))" until_ok 5 title_is alpha
(cd "$work/run" && "$bin" --next)
check "desktop action next ($(pc metadata xesam:title))" until_ok 5 bash -c "t=\$(playerctl -p velmora metadata xesam:title); test -n \"\$t\" -a \"\$t\" != alpha"

# --- Escape leaves the now-playing view (opened by a press on the mini card) ---
pixel() {  # pixel <x> <y> in the window: the colour as rrggbb
  import -window "$win" -crop "1x1+$1+$2" txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}
before=$(pixel 200 200)
xdotool mousemove --window "$win" 150 880 click 1
check "the mini card opens the now-playing view (#$(pixel 200 200) over #$before)" until_ok 3 bash -c "test \"\$(import -window $win -crop 1x1+200+200 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}')\" = '#121212'"
xdotool key Escape
check "Escape closes it (#$(pixel 200 200))" until_ok 3 bash -c "test \"\$(import -window $win -crop 1x1+200+200 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}')\" = '#$before'"

# --- restart after grid, sort, seek and pause ---
pc pause
until_ok 3 bash -c "test \"\$(playerctl -p velmora status)\" = Paused"
pc position 12
until_ok 3 bash -c "python3 -c 'import sys; sys.exit(abs(float(sys.argv[1]) - 12) > 0.3)' \$(playerctl -p velmora position)"
playing=$(pc metadata xesam:title)
check "a song is loaded before the restart ($playing)" test -n "$playing"
# The title heading twice (descending), then "アルバム表示", at their places
# in the window's layout at this size.
xdotool mousemove --window "$win" 710 76 click 1
sleep 0.3
xdotool mousemove --window "$win" 710 76 click 1
sleep 0.3
xdotool mousemove --window "$win" 726 21 click 1
sleep 0.5
close_and_time "$win" "$app_pid"
check "closed with 0 ($rc)" test "$rc" = 0
python3 - "$work/run/settings.json" "$playing" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["view"] == "grid", d
assert d["sort_column"] == "title" and d["sort_ascending"] is False, d
assert d["last_song"].endswith(sys.argv[2] + ".wav"), d
assert abs(d["last_position"] - 12) < 0.5, d
PY
check "settings keep the grid, the sort, the song and its position" test $? = 0
# This start plays into a file (SDL's disk output), which must hold only silence.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/restart.raw
start_app "$work/run" again
export SDL_AUDIODRIVER=dummy
unset SDL_DISKAUDIOFILE
win=$(wait_window "Music Player Velmora")
check "restart: window appears" test -n "$win"
check "restart: the last song is back ($(pc metadata xesam:title))" until_ok 5 title_is "$playing"
check "restart: paused, nothing plays by itself" until_ok 3 bash -c "test \"\$(playerctl -p velmora status)\" = Paused"
check "restart: at its position ($(pc position))" bash -c "python3 -c 'import sys; sys.exit(abs(float(sys.argv[1]) - 12) > 0.5)' \$(playerctl -p velmora position)"
sleep 0.5
check "restart: not a sample was heard ($(stat -c %s "$work/restart.raw" 2>/dev/null) bytes of output)" python3 -c '
import sys
b = open(sys.argv[1], "rb").read()
sys.exit(not (len(b) > 1000 and b.count(0) == len(b)))' "$work/restart.raw"
import -window root "$work/restart.png" 2>/dev/null && [ -n "${E2E_SHOTS:-}" ] && cp "$work/restart.png" "$E2E_SHOTS/"

# --- maximised: saved and restored, the normal size kept ---
client_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
# A normal size well inside the screen first, so that the maximised one differs.
wmctrl -i -r "$win" -e 0,60,50,1100,700
until_ok 3 bash -c "test \"\$(xwininfo -id $win | awk '/Width:/ {w=\$2} /Height:/ {h=\$2} END {print w \"x\" h}')\" = 1100x700"
sleep 0.3
normal=$(client_size "$win")
wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
check "maximised by the window manager" until_ok 3 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ"
sleep 0.3
close_and_time "$win" "$app_pid"
check "settings say maximised" python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))["maximized"] is not True)' "$work/run/settings.json"
check "settings keep the normal size $normal ($(grep -o '"geometry": *"[^"]*"' "$work/run/settings.json"))" \
  python3 -c 'import json,sys; sys.exit(not json.load(open(sys.argv[1]))["geometry"].startswith(sys.argv[2] + "+"))' \
  "$work/run/settings.json" "$normal"
start_app "$work/run" maximised
win=$(wait_window "Music Player Velmora")
check "maximised again at the next start" until_ok 5 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ"
wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz
check "un-maximised, the normal size $normal comes back" until_ok 3 bash -c "test \"\$(xwininfo -id $win | awk '/Width:/ {w=\$2} /Height:/ {h=\$2} END {print w \"x\" h}')\" = $normal"
close_and_time "$win" "$app_pid"

# --- a last song from outside the library comes back with its tags ---
python3 - "$work/run/settings.json" "$work/elsewhere/outside.wav" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["last_song"], d["last_position"] = sys.argv[2], 3
json.dump(d, open(sys.argv[1], "w"))
PY
start_app "$work/run" outside_restart
win=$(wait_window "Music Player Velmora")
check "restart: the outside song shows its tags ($(pc metadata xesam:title))" until_ok 5 title_is outside
check "restart: the outside song is paused" until_ok 3 bash -c "test \"\$(playerctl -p velmora status)\" = Paused"
close_and_time "$win" "$app_pid"

# --- the restored song's row stays selected when the start-up scan finds a change ---
python3 - "$work/run/settings.json" "$music/bravo.wav" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.update(view="list", sort_column="title", sort_ascending=True, last_song=sys.argv[2], last_position=3)
json.dump(d, open(sys.argv[1], "w"))
PY
cp "$music/alpha.wav" "$music/delta.wav"
start_app "$work/run" changed_restart
win=$(wait_window "Music Player Velmora")
check "restart with a change: the scan finds the new song" wait_title "$win" "4曲読み込み完了" 20
check "restart with a change: the restored song is back ($(pc metadata xesam:title))" until_ok 5 title_is bravo
sleep 0.5
import -window "$win" "$work/changed.png"
selected=$(python3 - "$work/changed.png" <<'PY'
import subprocess, sys
raw = subprocess.run(["convert", sys.argv[1], "rgb:-"], capture_output=True).stdout
print(sum(1 for i in range(0, len(raw) - 2, 3) if raw[i:i + 3] == bytes((0x00, 0x5F, 0xB8))))
PY
)
check "restart with a change: its row is still selected ($selected pixels of the selected row)" test "$selected" -gt 2000
close_and_time "$win" "$app_pid"
finish "e2e_desktop"
