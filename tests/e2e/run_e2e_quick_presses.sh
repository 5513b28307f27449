#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Quick presses in the real window: 1,000 presses on "next" 2 ms apart over
# songs with covers. The window must answer a press on the volume bar soon
# after the last one.
# Usage: run_e2e_quick_presses.sh <velmora binary> <source dir> [max extra answer ms]
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
max_ms=${3:-300}
source "$(dirname "$0")/lib.sh"
command -v ffmpeg >/dev/null || { echo "FAIL: ffmpeg is needed to make the songs"; exit 1; }
start_display

music=$work/music run_dir=$work/run
mkdir -p "$music" "$run_dir"
cp "$src/assets/velmora.ico" "$run_dir/"
# Six two-minute songs, each with a 600x600 cover, as a real library has them.
convert -size 600x600 gradient:'#ff4000-#0040ff' -quality 90 "$work/cover.jpg"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=120" -i "$work/cover.jpg" \
  -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v copy -id3v2_version 3 -disposition:v attached_pic "$work/s.mp3"
for i in 1 2 3 4 5 6; do
  ffmpeg -loglevel error -y -i "$work/s.mp3" -map 0 -c copy -id3v2_version 3 \
    -metadata title="Song $i" -metadata track="$i" "$music/s$i.mp3"
done
cat >"$run_dir/settings.json" <<EOF
{"music_folders": ["$music"], "volume": 20, "geometry": "1600x1000+0+0"}
EOF

start_app "$run_dir" quick
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
wait_title "$win" "6曲読み込み完了" 20
check "the six songs are listed" wait_title "$win" "6曲読み込み完了" 1
sleep 0.5

# Window-relative places in a 1600x1000 window: the next button, a point on
# the volume bar, and a column of the list that the selected row colours.
next_xy="963 937" volume_y=937 list_x=1000

# The centre row of the selected (blue) band of the list, or empty.
selected_y() {
  import -window "$win" "$work/shot.png"
  convert "$work/shot.png" -crop "1x1000+$list_x+0" txt:- | python3 -c '
import re, sys
ys = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        y, r, g, b = map(int, m.groups())
        if r < 20 and 80 < g < 110 and 170 < b < 200:
            ys.append(y)
print((min(ys) + max(ys)) // 2 if ys else "")'
}

# Two single presses give the row pitch: no song -> 2nd row -> 3rd row.
xdotool mousemove --window "$win" $next_xy click 1
sleep 0.7
y1=$(selected_y)
xdotool mousemove --window "$win" $next_xy click 1
sleep 0.7
y2=$(selected_y)
check "single presses select the 2nd, then the 3rd row (y $y1, $y2)" test -n "$y1" -a -n "$y2" -a "${y2:-0}" -gt "${y1:-0}"

# answer_after <x on the volume bar> <command...>: runs the command (the
# presses), then presses the volume bar at x, and sets answer_ms to the time
# from the end of the command until the settings file shows the new volume,
# as noted by a watcher started beforehand.
answer_after() {
  local x=$1 before t1 watcher
  shift
  before=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["volume"])' "$run_dir/settings.json" 2>/dev/null || echo 20)
  rm -f "$work/answered"
  python3 - "$run_dir/settings.json" "$work/answered" "$before" <<'PY' &
import json, sys, time
start = time.time()
while time.time() - start < 90:
    try:
        if json.load(open(sys.argv[1]))["volume"] != int(sys.argv[3]):
            break
    except (OSError, ValueError, KeyError):
        pass
    time.sleep(0.001)
open(sys.argv[2], "w").write(str(time.time_ns()))
PY
  watcher=$!
  sleep 1
  "$@"
  t1=$(date +%s%N)
  xdotool mousemove --window "$win" "$x" "$volume_y" click 1
  xdotool mousemove --window "$win" $next_xy
  wait "$watcher"
  answer_ms=$((($(cat "$work/answered") - t1) / 1000000))
}

# The same press on an idle window, for comparison (xdotool's own start-up
# and the settings save are in both figures).
answer_after 1517 true
idle_ms=$answer_ms
burst() {
  t0=$(date +%s%N)
  xdotool click --repeat 1000 --delay 2 1
  sent_ms=$((($(date +%s%N) - t0) / 1000000))
}
answer_after 1540 burst
echo "note: 1000 presses sent in $sent_ms ms; the volume press was answered $answer_ms ms after the last (idle: $idle_ms ms)"
check "the window answers within $max_ms ms of the last press (got $answer_ms, idle $idle_ms)" \
  test $((answer_ms - idle_ms)) -le "$max_ms"

# Which song the last press points at cannot be told from here: the X server
# itself drops some of so many injected clicks (a plain xev window counted
# 885 of 1,000). The play order is checked in the engine's tests; here a song
# plays and its row is selected once the window has answered.
sleep 0.7
y0=$(selected_y)
check "a song's row is selected after the presses (y $y0)" test -n "$y0"

close_and_time "$win" "$app_pid" 10
check "closes with status 0 (got $rc)" test "$rc" = 0
check "nothing on standard output (got: $(head -c 200 "$work/quick.out"))" test ! -s "$work/quick.out"
finish "quick presses"
