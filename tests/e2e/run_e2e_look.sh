#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the window looks like, read pixel by pixel from screenshots of the real
# program in a 1600x900 window: where the containers of the bottom bar, the
# toolbar and the list sit, the selected row, the menu buttons after their
# menus close and the entries of the value menu.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
pixels="python3 $(dirname "$(realpath "$0")")/pixels.py"
start_display

W=1600
H=900
run_dir=$work/run
mkdir -p "$run_dir" "$work/music"
cp "$src/assets/velmora.ico" "$run_dir/"

# Four songs with a flat red thumbnail stored, two genres; nothing to scan.
convert -size 70x70 xc:'#c82828' "$work/red.png"
thumb=$(base64 -w0 "$work/red.png")
sqlite3 "$run_dir/music_db.db" "CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT UNIQUE, folder_path TEXT, title TEXT, album TEXT, artist TEXT, genre TEXT, track_num INTEGER, album_cat TEXT, thumb_b64 TEXT)"
for i in 1 2 3 4; do
  cp "$src/tests/fixtures/tone.wav" "$work/music/t$i.wav"
  genre=$([ $i -le 2 ] && echo Jazz || echo Rock)
  sqlite3 "$run_dir/music_db.db" "INSERT INTO songs (filepath, folder_path, title, album, artist, genre, track_num, album_cat, thumb_b64) VALUES ('$work/music/t$i.wav', '$work/music', 'Song $i', 'Album', 'Artist', '$genre', $i, 'A', '$thumb')"
done
printf '{"geometry": "%dx%d+0+0"}' $W $H >"$run_dir/settings.json"

start_app "$run_dir" look
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
sleep 1.5
info=$(xwininfo -id "$win")
OX=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
OY=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
size=$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' <<<"$info")
check "the window is ${W}x$H (got $size)" test "$size" = "${W}x$H"

n=0
shoot() {  # shoot: a screenshot of the whole screen; sets $shot
  n=$((n + 1))
  shot=$work/shot$n.ppm
  import -window root -depth 8 "$shot"
  [ -n "${E2E_SHOTS:-}" ] && convert "$shot" -crop "${W}x$H+$OX+$OY" +repage "$E2E_SHOTS/look$n.png"
}
px() { $pixels at "$shot" "$OX" "$OY" "$@"; }
expect() { $pixels expect "$shot" "$OX" "$OY" || fail=1; }
move() { xdotool mousemove $((OX + $1)) $((OY + $2)); sleep "${3:-0.4}"; }
away() { move 1000 700 0.3; }  # over the empty part of the list
visible_popup() {  # the mapped pop-up window of the program: "x y w h" in client coordinates
  local id i
  for id in $(xwininfo -root -children | awk -v c="(\"$(basename "$bin")\" " 'index($0, c) {print $1}'); do
    i=$(xwininfo -id "$id")
    grep -q "IsViewable" <<<"$i" && grep -q "Override Redirect State: yes" <<<"$i" || continue
    awk -v ox="$OX" -v oy="$OY" '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} END {print x - ox, y - oy, w, h}' <<<"$i"
    return 0
  done
  return 1
}

# --- the bottom bar ---
# bottom_bar: the last 150 rows. The seek strip: 8 above, a 20-high canvas, 15
# left and right; its track runs 55 in from the canvas ends on row h div 2,
# 3 wide. ctrl_bar_frame: 105 high with 10 left and right, 5 above and 10
# below, in the middle of the rest of the bar: 150 - 28 = 122 rows, of which
# the margins leave 107 for the 105 of the bar.
bb=$((H - 150))
seek_y=$((bb + 8))
ctrl_x=10
ctrl_y=$((bb + 28 + 5 + (122 - 15 - 105) / 2))
ctrl_w=$((W - 20))
# The card: 320 x 80, 5 left and 10 right of it, 5 above and below, in the
# middle of the bar's height. Its placeholder square covers (12, 12)-(68, 68).
card_x=$((ctrl_x + 5))
card_y=$((ctrl_y + 5 + (105 - 10 - 80) / 2))
# vol_frame against the right edge (10 right of it), full height: the 24 x 20
# icon, 6 of space, the 120 x 20 bar canvas, 30 above and below each, in the
# middle. The bar: x 4 to 116 at y 10, 9 wide, with round ends.
vol_x=$((ctrl_x + ctrl_w - 10 - 150))
vol_canvas_x=$((vol_x + 24 + 6))
vol_canvas_y=$((ctrl_y + 30 + (105 - 60 - 20) / 2))
bar_y=$((vol_canvas_y + 10))
# center_btns_frame: five labels with 14 on each side (36, 36, 56, 36, 36
# wide, 340 in all), 12 above and below, centred in the space between the
# card's share (5 + 320 + 10) and the volume's share (150 + 10).
gap_x=$((ctrl_x + 335))
gap_w=$((ctrl_w - 335 - 160))
btn_x=$((gap_x + (gap_w - 340) / 2))
btn_y=$((ctrl_y + 12 + (105 - 24 - 56) / 2))
shoot
expect <<EOF
main content above the bottom bar $((W / 2)) $((bb - 1)) 1e1e1e
bottom bar's first row $((W / 2)) $bb 212121
seek track right of the knob $((15 + 55 + 9)) $((seek_y + 10)) 555555
seek track's top row 200 $((seek_y + 9)) 555555
seek track's bottom row 200 $((seek_y + 11)) 555555
above the seek track 200 $((seek_y + 8)) 212121
below the seek track 200 $((seek_y + 12)) 212121
seek track's last column $((W - 15 - 55 - 1)) $((seek_y + 10)) 555555
past the seek track $((W - 15 - 55 + 1)) $((seek_y + 10)) 212121
left of the card $((card_x - 1)) $((card_y + 40)) 212121
card's left column $card_x $((card_y + 40)) 383838
card's right column $((card_x + 319)) $((card_y + 40)) 383838
right of the card $((card_x + 320)) $((card_y + 40)) 212121
above the card $((card_x + 160)) $((card_y - 1)) 212121
card's top row $((card_x + 160)) $card_y 383838
card's bottom row $((card_x + 160)) $((card_y + 79)) 383838
below the card $((card_x + 160)) $((card_y + 80)) 212121
card placeholder's corner $((card_x + 12)) $((card_y + 12)) 484848
left of the card placeholder $((card_x + 11)) $((card_y + 12)) 383838
card placeholder's far corner $((card_x + 67)) $((card_y + 67)) 484848
volume level at its left end $((vol_canvas_x + 6)) $bar_y ff7200
volume track's top row $((vol_canvas_x + 60)) $((bar_y - 4)) 555555
above the volume track $((vol_canvas_x + 60)) $((bar_y - 5)) 212121
volume track's bottom row $((vol_canvas_x + 60)) $((bar_y + 4)) 555555
below the volume track $((vol_canvas_x + 60)) $((bar_y + 5)) 212121
volume track's last column $((vol_canvas_x + 119)) $bar_y 555555
right of the volume canvas $((vol_canvas_x + 120)) $bar_y 212121
volume icon's speaker edge $((vol_x + 11)) $((vol_canvas_y + 10)) ffffff
EOF
echo "note: bottom bar rows: card $card_x,$card_y; volume canvas $vol_canvas_x,$vol_canvas_y; buttons from $btn_x,$btn_y"

# Each transport button shows its hover square over its whole label; the play
# button's glow leaves its edges off the bar colour.
x=$((btn_x + 14))
for entry in shuffle:36 prev:36 play:56 next:36 repeat:36; do
  key=${entry%%:*}
  s=${entry##*:}
  top=$((btn_y + (56 - s) / 2))
  move $((x + s / 2)) $((top + s / 2))
  shoot
  if [ "$key" = play ]; then
    lit() { [[ $1 =~ ^[0-9a-f]{6}$ ]] && [ "$1" != 212121 ]; }
    inner=$(px "$x" $((top + s / 2)))
    check "play button's left column is lit under the pointer (#$inner)" lit "$inner"
    inner=$(px $((x + s / 2)) "$top")
    check "play button's top row is lit under the pointer (#$inner)" lit "$inner"
    expect <<EOF
left of the play button $((x - 1)) $((top + s / 2)) 212121
right of the play button $((x + s)) $((top + s / 2)) 212121
above the play button $((x + s / 2)) $((top - 1)) 212121
below the play button $((x + s / 2)) $((top + s)) 212121
EOF
  else
    expect <<EOF
left of the $key button $((x - 1)) $((top + s / 2)) 212121
$key button's left column $x $((top + s / 2)) 383838
$key button's right column $((x + s - 1)) $((top + s / 2)) 383838
right of the $key button $((x + s)) $((top + s / 2)) 212121
above the $key button $((x + s / 2)) $((top - 1)) 212121
$key button's top row $((x + s / 2)) $top 383838
$key button's bottom row $((x + s / 2)) $((top + s - 1)) 383838
below the $key button $((x + s / 2)) $((top + s)) 212121
EOF
  fi
  x=$((x + s + 28))
done

# --- the toolbar and the list ---
# left_frame is 450 wide, then the 1-pixel sash; top_control_frame sits 10 in
# and 8 down in right_frame, view_content_frame 5 in on every side below it.
right_x=451
away
shoot
hdr_top=$($pixels vruns "$shot" "$OX" "$OY" $((W - 10)) 0 $((bb - 1)) | awk '$2 == "2b2b2b" {print s; exit} {s += $1}')
hdr_h=$($pixels vruns "$shot" "$OX" "$OY" $((W - 10)) "$hdr_top" $((bb - 1)) | awk 'NR == 1 {print $1}')
check "the list's headings were found (top $hdr_top, height $hdr_h)" test -n "$hdr_top" -a -n "$hdr_h"
rows_y=$((hdr_top + hdr_h))
tree_x=$((right_x + 5))
tree_r=$((W - 5 - 1))
expect <<EOF
sash $((right_x - 1)) 300 383838
left of the headings $((tree_x - 1)) $((hdr_top + 2)) 1e1e1e
headings' first column $tree_x $((hdr_top + 2)) 2b2b2b
headings' last column $tree_r $((hdr_top + 2)) 2b2b2b
right of the headings $((tree_r + 1)) $((hdr_top + 2)) 1e1e1e
EOF
# Toolbar buttons: the orange and red texts, left to right.
band_top=8
band_bottom=$((hdr_top - 8 - 5 - 1))
mapfile -t texts < <($pixels textcols "$shot" "$OX" "$OY" $band_top $band_bottom $right_x $((W - 1)) 10)
check "six coloured button texts in the toolbar (got ${#texts[@]})" test ${#texts[@]} = 6
btn_mid_y=$(((band_top + band_bottom) / 2))
centre() { local a b; read -r a b <<<"${texts[$1]}"; echo $(((a + b) / 2)); }
add_x=$(centre 0)
clear_x=$(centre 1)
field_x=$(centre 4)
value_x=$(centre 5)
# "フォルダ追加" lit: its frame starts 10 in, 8 down, and ends 8 above the
# list's frame, which is 5 above the headings.
move "$add_x" "$btn_mid_y"
shoot
expect <<EOF
left of the first toolbar button $((right_x + 9)) $((band_top + 1)) 1e1e1e
first toolbar button's left column $((right_x + 10)) $((band_top + 1)) 333333
above the first toolbar button $((right_x + 12)) $((band_top - 1)) 1e1e1e
first toolbar button's top row $((right_x + 12)) $band_top 333333
first toolbar button's bottom row $((right_x + 12)) $band_bottom 333333
below the first toolbar button $((right_x + 12)) $((band_bottom + 1)) 1e1e1e
EOF
# The value selector ends 30 in from the toolbar's right end, itself 10 in.
move "$value_x" "$btn_mid_y"
shoot
expect <<EOF
value button's right column $((W - 10 - 30 - 1)) $((band_top + 1)) 333333
right of the value button $((W - 10 - 30)) $((band_top + 1)) 1e1e1e
EOF

# --- the selected row ---
# Rows are 90 high; the thumbnail is 70 x 70 in the middle of the 90-wide art
# column. Select the second row and read the row across the whole list.
row2=$((rows_y + 90))
row3=$((rows_y + 180))
thumb_x=$((tree_x + 10))
move 1000 $((row2 + 45)) 0.2
xdotool click 1
sleep 0.3
away
shoot
for y in $((row2 + 2)) $((row2 + 87)); do
  line=$($pixels runs "$shot" "$OX" "$OY" "$y" "$tree_x" "$tree_r")
  check "selected row flat #005fb8 across the list on row $y (got $(tr '\n' ' ' <<<"$line"))" test "$line" = "$((tree_r - tree_x + 1)) 005fb8"
done
line=$($pixels runs "$shot" "$OX" "$OY" $((row2 + 45)) "$tree_x" $((thumb_x - 1)))
check "selected row's art column left of the thumbnail is #005fb8 (got $line)" test "$line" = "10 005fb8"
line=$($pixels runs "$shot" "$OX" "$OY" $((row2 + 45)) $((thumb_x + 70)) $((tree_x + 89)))
check "selected row's art column right of the thumbnail is #005fb8 (got $line)" test "$line" = "10 005fb8"
read -r ref differ < <($pixels same "$shot" "$OX" "$OY" "$thumb_x" $((row3 + 10)) "$thumb_x" $((row2 + 10)) 70 70 c82828 | tr '=' ' ' | awk '{print $2, $4}')
check "an unselected thumbnail is red over most of its square ($ref of 4900)" test "$ref" -ge 4500
check "the selected row's thumbnail is the same red ($differ pixels differ)" test "$differ" = 0
line=$($pixels runs "$shot" "$OX" "$OY" $((rows_y + 2)) "$tree_x" "$tree_r")
check "the row above stays #1e1e1e (got $(tr '\n' ' ' <<<"$line"))" test "$line" = "$((tree_r - tree_x + 1)) 1e1e1e"

# --- menu buttons after their menu closes ---
button_top() { px "$1" $((band_top + 1)); }
for entry in "clear:$clear_x" "field:$field_x" "value:$value_x"; do
  name=${entry%%:*}
  bx=${entry##*:}
  move "$bx" "$btn_mid_y"
  shoot
  check "$name button lit under the pointer (#$(button_top "$bx"))" test "$(button_top "$bx")" = 333333
  xdotool click 1
  sleep 0.5
  check "$name button's menu is open" test -n "$(visible_popup)"
  away
  xdotool key Escape
  sleep 0.5
  shoot
  check "$name button unlit after Escape with the pointer away (#$(button_top "$bx"))" test "$(button_top "$bx")" = 1e1e1e
  move "$bx" "$btn_mid_y"
  xdotool click 1
  sleep 0.5
  xdotool key Escape
  sleep 0.5
  shoot
  check "$name button still lit after Escape with the pointer on it (#$(button_top "$bx"))" test "$(button_top "$bx")" = 333333
  away
  shoot
  check "$name button unlit once the pointer leaves (#$(button_top "$bx"))" test "$(button_top "$bx")" = 1e1e1e
done

# --- the value menu's entries ---
# The menu opens with its corner under the pointer: no entry is lit then, and
# no entry carries a focus box; the entry under the pointer alone is lit.
move "$value_x" "$btn_mid_y"
xdotool click 1
sleep 0.5
read -r mx my mw mh < <(visible_popup)
check "the value menu is open" test -n "${mh:-}"
shoot
open_shot=$shot
# The middle of the menu is on its second entry; the lit band there gives the
# entries' height.
move $((mx + mw / 2)) $((my + 1 + (mh - 2) / 2))
shoot
read -r lit_top entry_h < <($pixels vruns "$shot" "$OX" "$OY" $((mx + mw - 4)) "$my" $((my + mh - 1)) |
  awk '$2 == "ff7200" {print y, $1; exit} {y += $1}' y="$my")
check "one entry is lit under the pointer (rows from ${lit_top:-?}, ${entry_h:-?} high)" test -n "${entry_h:-}"
check "the lit entry is the second one" test "${lit_top:-0}" = $((my + 1 + ${entry_h:-0}))
entry_box() { echo $((mx + 1)) $((my + 1 + $1 * entry_h)) $((mx + mw - 2)) $((my + $1 * entry_h + entry_h)); }
for i in 0 1 2; do
  box=$($pixels box "$open_shot" "$OX" "$OY" $(entry_box $i))
  check "value menu entry $i plain at opening ($box)" test "$box" = "dominant=2b2b2b bluish=0 orange=0"
  box=$($pixels box "$shot" "$OX" "$OY" $(entry_box $i))
  case $i in
    1) check "value menu entry 1 lit under the pointer ($box)" test "${box%% *}" = "dominant=ff7200" ;;
    *) check "value menu entry $i plain beside it ($box)" test "$box" = "dominant=2b2b2b bluish=0 orange=0" ;;
  esac
done
# Choosing "Jazz" with a click: the menu closes, two rows remain, and the
# button is unlit under the list where the pointer now is.
xdotool click 1
sleep 0.6
away
shoot
check "the value menu closed on the click" test -z "$(visible_popup)"
check "value button unlit after an entry was chosen (#$(button_top "$value_x"))" test "$(button_top "$value_x")" = 1e1e1e
check "the chosen value left two rows" test "$(px "$thumb_x" $((rows_y + 90 + 45)))" = c82828 -a "$(px "$thumb_x" $((rows_y + 180 + 45)))" = 1e1e1e
# The field menu: "アーティスト", its third of four entries, by a click.
move "$field_x" "$btn_mid_y"
xdotool click 1
sleep 0.5
read -r mx my mw mh < <(visible_popup)
move $((mx + mw / 2)) $((my + mh * 5 / 8)) 0.3
xdotool click 1
sleep 0.6
away
shoot
check "the field menu closed on the click" test -z "$(visible_popup)"
check "field button unlit after an entry was chosen (#$(button_top "$field_x"))" test "$(button_top "$field_x")" = 1e1e1e
check "a new field shows all four rows again" test "$(px "$thumb_x" $((rows_y + 270 + 45)))" = c82828

close_and_time "$win" "$app_pid" 10
check "closes with status 0 (got $rc)" test "$rc" = 0
finish e2e_look
