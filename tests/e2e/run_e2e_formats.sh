#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every listed format plays in the real window: a folder of one file per
# format (Opus in an .ogg file among them) is scanned, sorted by title and
# each row double-clicked in turn; no start prints "再生エラー: ".
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

run_dir=$work/run
music=$work/music
mkdir -p "$run_dir" "$music"
cp "$src/assets/velmora.ico" "$run_dir/"
# Titles sort in this order (the file name is the title of an untagged file).
cp "$src/tests/fixtures/tone.flac" "$music/a flac.flac"
cp "$src/tests/fixtures/tone.m4a" "$music/b m4a.m4a"
cp "$src/tests/fixtures/tone.mp3" "$music/c mp3.mp3"
cp "$src/tests/fixtures/tone.ogg" "$music/d vorbis.ogg"
cp "$src/tests/fixtures/tone_opus.ogg" "$music/e opus.ogg"
cp "$src/tests/fixtures/tone.wav" "$music/f wav.wav"
printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0"}' "$music" >"$run_dir/settings.json"

start_app "$run_dir" formats
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
check "the scan lists all six files" wait_title "$win" "6曲読み込み完了" 30
sleep 0.5
# The mini card's title, cut from a shot of the window.
card_title() {
  import -window "$win" "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -crop 250x34+90+806 +repage "$work/$1.png"
}
differs() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" != 0 ]; }
# Sort by title: a press on the "タイトル" heading.
xdotool mousemove --window "$win" 700 75 click 1
sleep 0.5
card_title card0
prev=card0
for row in 1 2 3 4 5 6; do
  xdotool mousemove --window "$win" 900 $((60 + row * 90)) click --repeat 2 --delay 60 1
  sleep 0.8
  card_title card$row
  check "row $row starts a song (the mini card changes)" differs "$prev" card$row
  prev=card$row
done
import -window "$win" "$work/formats.png" 2>/dev/null
[ -n "${E2E_SHOTS:-}" ] && cp "$work/formats.png" "$E2E_SHOTS/"
check "no song failed to start ($(tr '\n' ' ' <"$work/formats.out"))" test ! -s "$work/formats.out"
close_and_time "$win" "$app_pid"
check "closes with status 0 (got $rc)" test "$rc" = 0
finish e2e_formats
