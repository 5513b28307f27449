#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The album grid's cover in the real window on a screen of scale 2 and of
# scale 1: at scale 2 it is drawn from an image of the screen's pixels (its
# one-pixel stripes and the fine steps of its corner are seen), at the same
# logical place and size as at scale 1.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
cover_py="python3 $(dirname "$(realpath "$0")")/grid_cover.py"
pixels="python3 $(dirname "$(realpath "$0")")/pixels.py"
start_display

W=1000
H=700
# One album whose cover is a red frame around one-pixel black and white
# stripes, 280 x 280 (PNG, so the stripes are exact).
mkdir -p "$work/music"
python3 - "$work/cover.ppm" <<'PY'
import sys
n, frame = 280, 40
px = bytearray()
for y in range(n):
    for x in range(n):
        if min(x, y, n - 1 - x, n - 1 - y) < frame:
            px += bytes((200, 40, 40))
        else:
            px += bytes((255, 255, 255) if x % 2 else (0, 0, 0))
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (n, n) + px)
PY
convert "$work/cover.ppm" "$work/cover.png"
python3 - "$work/music/01 song.mp3" "$src/tests/fixtures/tone.mp3" "$work/cover.png" <<'PY'
import struct, sys
out, audio, cover = sys.argv[1], open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read()
def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body
def text(fid, s):
    return frame(fid, b"\x01\xff\xfe" + s.encode("utf-16-le"))
frames = (text("TIT2", "Song") + text("TALB", "Album") + text("TPE1", "Artist") + text("TRCK", "1")
          + frame("APIC", b"\0image/png\0\x03\0" + cover))
size = len(frames)
header = b"ID3\x03\0\0" + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
open(out, "wb").write(header + frames + audio)
PY

# run_grid <scale>: starts the program at that scale, opens the album grid and
# reads the cover; sets S (scale), OX, OY and cover ("left top w h ...").
run_grid() {
  S=$1
  local dir=$work/run$S
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$src/assets/velmora.ico" "$dir/"
  printf '{"music_folders": ["%s"], "geometry": "%dx%d+0+0"}' "$work/music" $W $H >"$dir/settings.json"
  export QT_SCALE_FACTOR=$S
  start_app "$dir" "grid$S"
  win=$(wait_window "Music Player Velmora")
  check "scale $S: window appears" test -n "$win"
  check "scale $S: the scan finishes" wait_title "$win" "1曲読み込み完了" 20
  sleep 1.5  # the cover preload follows the scan
  local info size
  info=$(xwininfo -id "$win")
  OX=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  OY=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  size=$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' <<<"$info")
  check "scale $S: the window is $((W * S))x$((H * S)) screen pixels (got $size)" test "$size" = "$((W * S))x$((H * S))"
  # "アルバム表示" is the third coloured text of the toolbar (right of the
  # 450-wide left pane, in its top 60 rows).
  import -window root -depth 8 "$work/toolbar$S.ppm"
  mapfile -t texts < <($pixels textcols "$work/toolbar$S.ppm" "$OX" "$OY" $((8 * S)) $((60 * S)) $((451 * S)) $((W * S - 1)) $((10 * S)))
  check "scale $S: six coloured button texts in the toolbar (got ${#texts[@]})" test ${#texts[@]} = 6
  local a b
  read -r a b <<<"${texts[2]:-0 0}"
  xdotool mousemove $((OX + (a + b) / 2)) $((OY + 30 * S)) click 1
  sleep 0.3
  xdotool mousemove $((OX + 200 * S)) $((OY + 400 * S))  # off the grid
  sleep 0.8
  shot=$work/grid$S.ppm
  import -window root -depth 8 "$shot"
  [ -n "${E2E_SHOTS:-}" ] && convert "$shot" -crop "$((W * S))x$((H * S))+$OX+$OY" +repage "$E2E_SHOTS/hidpi_grid_$S.png"
  cover=$($cover_py "$shot" "$OX" "$OY" $((451 * S)) $((60 * S)) $((W * S - 1)) $((H * S - 150 * S)))
  echo "scale $S: cover $cover"
  check "scale $S: the cover is on the grid" test "$cover" != none
  close_and_time "$win" "$app_pid" 10
  check "scale $S: closes with status 0 (got $rc)" test "$rc" = 0
}

run_grid 1
one=$cover
run_grid 2
two=$cover

read -r l1 t1 w1 h1 _ <<<"$one"
read -r l2 t2 w2 h2 stripes _ of corner _ rows <<<"$two"
stripes=${stripes#stripes=}
corner=${corner#corner_steps=}
check "scale 1: the cover is 140 x 140 (got ${w1}x$h1)" test "${w1}x$h1" = "140x140"
check "scale 2: the cover is 140 x 140 logical, 280 x 280 on the screen (got ${w2}x$h2)" test "${w2}x$h2" = "280x280"
check "scale 2: the cover sits where it does at scale 1 ($l2,$t2 against 2 x $l1,$t1)" \
  test "$l2,$t2" = "$((2 * l1)),$((2 * t1))"
check "scale 2: the one-pixel stripes are seen ($stripes of $of neighbouring columns differ)" \
  test "${stripes:-0}" -ge $((of * 9 / 10))
check "scale 2: the corner steps row by row ($corner of $rows row pairs differ)" test "${corner:-0}" -ge 3
finish e2e_hidpi_grid
