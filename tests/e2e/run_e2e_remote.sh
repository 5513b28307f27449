#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remote control of the real window on a private session bus: playerctl (a
# client nobody here wrote) plays, pauses, skips, seeks, sets the volume,
# toggles shuffle and loop and reads the metadata; the keys of the window do
# their part. Every effect is read back from the window itself (play button,
# selected row, mini card, seek knob, volume bar, shuffle and repeat icons;
# window_probe.py), from settings.json and from the console. Also measures
# how long a remote play/pause takes to show, against a click on the button.
#   run_e2e_remote.sh <program> <source dir>
set -uo pipefail
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
probe() { python3 "$src/tests/e2e/window_probe.py" "$@"; }
field() {  # field <json> <key>
  python3 -c 'import json,sys; v=json.loads(sys.argv[1]).get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"
}
near() {  # near <value> <expected> <tolerance>
  python3 -c 'import sys; a,b,t=map(float,sys.argv[1:]); sys.exit(abs(a-b)>t)' "$1" "$2" "$3" 2>/dev/null
}
pc() { playerctl -p velmora "$@" 2>/dev/null; }
# until <seconds> <command...>: retries until the command succeeds
until_ok() {
  local n=$(($1 * 20)); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}
status_is() { test "$(pc status)" = "$1"; }
title_is() { test "$(pc metadata xesam:title)" = "$1"; }

# Three 30-second songs titled by their names, and one short MP3 with a title
# tag and an embedded cover, in a sub-folder so that it comes last.
music=$work/music
mkdir -p "$music" "$work/run" "$work/cache"
python3 - "$music" "$src/tests/fixtures" <<'PY'
import math, os, struct, sys, wave
music, fixtures = sys.argv[1], sys.argv[2]
for i, name in enumerate(["alpha", "bravo", "charlie"]):
    w = wave.open(f"{music}/{name}.wav", "wb")
    w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
    w.writeframes(bytes(int(128 + 20 * math.sin(2 * math.pi * 220 * (i + 1) * n / 8000))
                        for n in range(8000 * 30)))
    w.close()
def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body
cover = open(f"{fixtures}/cover.jpg", "rb").read()
frames = frame("TIT2", b"\0delta") + frame("APIC", b"\0image/jpeg\0\x03\0" + cover)
size = len(frames)
syncsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
os.makedirs(f"{music}/sub")
open(f"{music}/sub/delta.mp3", "wb").write(b"ID3\x03\0\0" + syncsafe + frames +
                                       open(f"{fixtures}/tone.mp3", "rb").read())
PY
cp "$src/assets/velmora.ico" "$work/run/"
printf '{"music_folders": ["%s"]}' "$music" >"$work/run/settings.json"

start_display
export XDG_CACHE_HOME=$work/cache
start_app "$work/run" remote
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
check "the scan completes" wait_title "$win" "4曲読み込み完了" 20
check "playerctl finds the player" until_ok 5 bash -c "playerctl -l 2>/dev/null | grep -qx velmora"
check "nothing plays at first" status_is Stopped
s=$(probe state "$win")
check "window: play button shows the triangle" test "$(field "$s" play)" = triangle
check "window: no row selected" test -z "$(field "$s" selected_row)"
check "window: volume bar at the stored 20 ($(field "$s" volume_percent))" near "$(field "$s" volume_percent)" 20 2
read -r px py < <(python3 -c 'import json,sys; print(*json.loads(sys.argv[1])["play_centre"])' "$s")

# --- play, pause ---
pc play
check "play: status Playing" until_ok 3 status_is Playing
first=$(pc metadata xesam:title)
s=$(probe state "$win")
check "play: the window shows the pause bars" test "$(field "$s" play)" = pause-bars
row_first=$(field "$s" selected_row)
card_first=$(field "$s" mini_card)
check "play: a row is selected" test -n "$row_first"
pc pause
check "pause: status Paused" until_ok 3 status_is Paused
check "pause: the window shows the triangle" test "$(field "$(probe state "$win")" play)" = triangle

# --- next, previous: the row, the mini card and the metadata follow ---
pc next
check "next: another song ($first -> $(pc metadata xesam:title))" until_ok 3 bash -c "test \"\$(playerctl -p velmora metadata xesam:title)\" != '$first'"
check "next: it plays" until_ok 3 status_is Playing
s=$(probe state "$win")
check "next: another row is selected" test "$(field "$s" selected_row)" != "$row_first" -a -n "$(field "$s" selected_row)"
check "next: the mini card changed" test "$(field "$s" mini_card)" != "$card_first"
pc previous
check "previous: back to $first" until_ok 3 title_is "$first"
s=$(probe state "$win")
check "previous: the first row again" test "$(field "$s" selected_row)" = "$row_first"
check "previous: the mini card as before" test "$(field "$s" mini_card)" = "$card_first"

# --- seek: absolute and relative, while paused; the knob moves ---
pc pause
until_ok 3 status_is Paused
pc position 15
check "seek to 15 s: position $(pc position)" until_ok 3 bash -c "python3 -c 'import sys; sys.exit(abs(float(sys.argv[1]) - 15) > 0.3)' \$(playerctl -p velmora position)"
s=$(probe state "$win")
check "seek: the knob at half the bar ($(field "$s" seek_ratio))" near "$(field "$s" seek_ratio)" 0.5 0.02
check "seek: still paused" status_is Paused
pc position 6-
check "seek back 6 s: position $(pc position)" near "$(pc position)" 9 0.3
check "seek back: the knob at 0.3 ($(field "$(probe state "$win")" seek_ratio))" near "$(field "$(probe state "$win")" seek_ratio)" 0.3 0.02

# --- volume: the bar moves and the settings are saved as by a press ---
pc volume 0.5
check "volume: settings.json holds 50" until_ok 3 bash -c "python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))[\"volume\"] != 50)' '$work/run/settings.json'"
check "volume: playerctl reads 0.5 back" near "$(pc volume)" 0.5 0.001
check "volume: the bar at 50 ($(field "$(probe state "$win")" volume_percent))" near "$(field "$(probe state "$win")" volume_percent)" 50 2

# --- shuffle and loop: the icons follow ---
grey=$(field "$(probe state "$win")" shuffle_peak)
pc shuffle On
check "shuffle on: reads On" until_ok 3 bash -c "test \"\$(playerctl -p velmora shuffle)\" = On"
check "shuffle on: the icon turns white" test "$(field "$(probe state "$win")" shuffle_peak)" -ge 240 -a "$grey" -lt 200
pc shuffle Off
check "shuffle off: the icon grey again" until_ok 3 bash -c "test \$(python3 '$src/tests/e2e/window_probe.py' state '$win' | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"shuffle_peak\"])') -lt 200"
declare -A light
for mode in Playlist Track None; do
  pc loop $mode
  check "loop $mode: reads back" until_ok 3 bash -c "test \"\$(playerctl -p velmora loop)\" = $mode"
  s=$(probe state "$win")
  light[$mode]=$(field "$s" repeat_light)
  peak=$(field "$s" repeat_peak)
  if [ $mode = None ]; then check "loop None: the repeat icon is grey ($peak)" test "$peak" -lt 200
  else check "loop $mode: the repeat icon is white ($peak)" test "$peak" -ge 240; fi
done
check "loop Track shows the 1 mark (${light[Track]} light pixels, ${light[Playlist]} without)" test "${light[Track]}" -gt "${light[Playlist]}"

# --- metadata of the song with tags and a cover (2 s long: repeat one
# keeps it) ---
pc loop Track
for _ in 1 2 3 4; do
  [ "$(pc metadata xesam:title)" = delta ] && break
  pc next; sleep 0.3
done
check "metadata: the tagged title" title_is delta
check "metadata: artist as the card shows it" test "$(pc metadata xesam:artist)" = Unknown
len=$(pc metadata mpris:length)
check "metadata: length of a 2 s song ($len us)" near "$len" 2000000 150000
art=$(pc metadata mpris:artUrl)
check "metadata: cover in the cache folder ($art)" bash -c "case '$art' in file://$work/cache/velmora/*) exit 0;; esac; exit 1"
check "metadata: the cover file holds the embedded cover" cmp -s "${art#file://}" "$src/tests/fixtures/cover.jpg"
check "metadata: track id is an object path" bash -c "playerctl -p velmora metadata mpris:trackid | grep -q '/org/velmora/track/[0-9a-f]'"
pc pause

# --- Raise: a minimised window comes back ---
xdotool windowminimize --sync "$win"
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.velmora /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Raise
check "Raise maps the window again" until_ok 3 bash -c "xwininfo -id $win | grep -q IsViewable"

# --- keys of the window ---
pc loop None
xdotool windowactivate --sync "$win" 2>/dev/null
xdotool mousemove --window "$win" 200 200
before=$(pc status)
xdotool key space
check "Space: $before -> Playing" until_ok 3 status_is Playing
xdotool key space
check "Space again: Paused" until_ok 3 status_is Paused
xdotool key XF86AudioPlay
check "XF86AudioPlay: Playing" until_ok 3 status_is Playing
xdotool key XF86AudioPause
check "XF86AudioPause: Paused" until_ok 3 status_is Paused
xdotool key XF86AudioPause
sleep 0.3
check "XF86AudioPause while paused keeps it paused" status_is Paused
t_before=$(pc metadata xesam:title)
xdotool key XF86AudioNext
check "XF86AudioNext: another song" until_ok 3 bash -c "test \"\$(playerctl -p velmora metadata xesam:title)\" != '$t_before'"
xdotool key XF86AudioPrev
check "XF86AudioPrev: back to $t_before" until_ok 3 title_is "$t_before"
pc position 1
xdotool key XF86AudioStop
check "XF86AudioStop: paused" until_ok 3 status_is Paused
check "XF86AudioStop: back at the start ($(pc position))" near "$(pc position)" 0 0.05
# Enter plays the selected row: select the row below the playing one (or
# above, for the last row).
s=$(probe state "$win")
playing_row=$(field "$s" selected_row)
read -r r0 r1 < <(python3 -c 'import json,sys; print(*json.loads(sys.argv[1])["selected_row"])' "$s")
t_before=$(pc metadata xesam:title)
for y in $((r1 + (r1 - r0) / 2 + 1)) $((r0 - (r1 - r0) / 2 - 1)); do
  xdotool mousemove --window "$win" 1000 "$y" click 1
  sleep 0.3
  sel=$(field "$(probe state "$win")" selected_row)
  [ -n "$sel" ] && [ "$sel" != "$playing_row" ] && break
done
check "a click selects another row ($playing_row -> $sel)" test -n "$sel" -a "$sel" != "$playing_row"
check "a click only selects: the same song" title_is "$t_before"
xdotool mousemove --window "$win" 200 200 key Return
check "Enter plays the selected row" until_ok 3 bash -c "test \"\$(playerctl -p velmora metadata xesam:title)\" != '$t_before'"
check "Enter: it plays" until_ok 3 status_is Playing
pc pause
until_ok 3 status_is Paused

# --- how long a remote play/pause takes to show, against a click ---
remote_ms=() click_ms=()
for _ in 1 2 3 4 5; do
  remote_ms+=("$(probe time "$win" "$px" "$py" dark 3 -- playerctl -p velmora play-pause)")
  remote_ms+=("$(probe time "$win" "$px" "$py" light 3 -- playerctl -p velmora play-pause)")
  click_ms+=("$(probe time "$win" "$px" "$py" dark 3 -- xdotool mousemove --window "$win" "$px" "$py" click 1 mousemove --window "$win" 200 200)")
  click_ms+=("$(probe time "$win" "$px" "$py" light 3 -- xdotool mousemove --window "$win" "$px" "$py" click 1 mousemove --window "$win" 200 200)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
check "every remote press showed (${remote_ms[*]})" bash -c "! grep -q timeout <<<'${remote_ms[*]}'"
check "every click showed (${click_ms[*]})" bash -c "! grep -q timeout <<<'${click_ms[*]}'"
echo "timing: remote play/pause (playerctl) to the window, median $(median "${remote_ms[@]}") ms of ${#remote_ms[@]}; click on the play button, median $(median "${click_ms[@]}") ms of ${#click_ms[@]}"

# --- Ctrl+Q closes like the close button: settings saved, status 0 ---
# It closes while the song with the cover plays (repeat one keeps it).
pc loop Track
for _ in 1 2 3 4; do
  [ "$(pc metadata xesam:title)" = delta ] && break
  pc next; sleep 0.3
done
check "closing while the cover is shown ($(pc metadata mpris:artUrl))" test -n "$(pc metadata mpris:artUrl)"
rm -f "$work/run/settings.json"
xdotool windowactivate --sync "$win" 2>/dev/null
xdotool key ctrl+q
wait_exit "$app_pid" 10; rc=$?
app_pid=""
check "Ctrl+Q: exits with status 0 (got $rc)" test "$rc" = 0
check "Ctrl+Q: the settings are saved, volume 50" python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))["volume"] != 50)' "$work/run/settings.json"
check "console: no line printed" test ! -s "$work/remote.out"
check "the cover is not left in the cache" test -z "$(ls -A "$work/cache/velmora" 2>/dev/null)"

finish e2e_remote
