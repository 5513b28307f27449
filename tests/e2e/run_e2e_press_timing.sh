#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Presses in the real program on an already scanned library once its start
# has settled (sort headings, the grid on and off, the filter field and value), the baseline and this
# build taking turns; prints every run and the medians (tests/e2e/press_timing.py
# figures), with the start's CPU seconds and time to idle (scale_timing.py).
#
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 \
#   BASELINE_BIN=/path/to/older/velmora [MAIN_BIN=...] [REPEAT=3] [ROUNDS=3] [SCALE_DB=music_db.db] \
#   run_e2e_press_timing.sh BIN SRC
# Without SCALE_DB the database (and the cover cache) is made once by a first
# scan with BIN; every start then finds nothing new.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files=${SCALE_FILES:?}
library=${SCALE_LIBRARY:?}
base=$(realpath "${BASELINE_BIN:?}")
# MAIN_BIN: a third build (say, the main branch) taking its turn in the same runs.
labels="baseline now"
[ -n "${MAIN_BIN:-}" ] && main_bin=$(realpath "$MAIN_BIN") && labels="baseline main now"
repeat=${REPEAT:-3}
rounds=${ROUNDS:-3}

make_seed press "$library" "$files" 1

# Each build keeps its own cover cache (two builds may keep their covers in
# different forms): one settling start each makes it, and every timed start
# begins from it, as a start after the last one would.
for label in $labels; do
  b=$bin; [ $label = baseline ] && b=$base; [ $label = main ] && b=$main_bin
  dir=$work/run-$label
  copy_seed "$dir"
  rm -f "$dir"/cover_cache.db*
  echo "press: $label settling $(python3 "$src/tests/e2e/scale_timing.py" "$b" "$dir" "$files" 1)"
  [ -f "$dir/cover_cache.db" ] && mv "$dir/cover_cache.db" "$work/cover_cache-$label.db"
done
# With SCALE_DB_LINK=1 linked too: a start with nothing new writes no cover.
keep_covers() { if [ "${SCALE_DB_LINK:-0}" = 1 ]; then ln "$1" "$2"; else cp "$1" "$2"; fi; }

for i in $(seq "$repeat"); do
  for label in $labels; do
    b=$bin; [ $label = baseline ] && b=$base; [ $label = main ] && b=$main_bin
    dir=$work/run-$label
    copy_seed "$dir"
    rm -f "$dir/cover_cache.db"
    [ -f "$work/cover_cache-$label.db" ] && keep_covers "$work/cover_cache-$label.db" "$dir/cover_cache.db"
    start=$(python3 "$src/tests/e2e/scale_timing.py" "$b" "$dir" "$files" 1)
    line=$(python3 "$src/tests/e2e/press_timing.py" "$b" "$dir" "$files" "$rounds")
    echo "press: $label $i $start $line"
    # Both lines have max_ms: the start's clicks keep theirs as start_max_ms.
    echo "$(echo "$start" | sed -E 's/(^| )max_ms=/\1start_max_ms=/') $line" >>"$work/$label.txt"
  done
done

for label in $labels; do
  out="press: median $label"
  for k in done_s start_max_ms idle_s cpu_s rss_mb settled_rss_mb sort_title_first_ms sort_title_ms sort_album_first_ms \
    sort_album_ms sort_track_ms grid_on_first_ms grid_on_ms grid_off_ms \
    field_title_first_ms field_title_ms value_open_first_ms value_open_ms value_first_first_ms value_first_ms \
    value_all_ms field_genre_ms max_ms early_cover_ms early_screen_ms cover_ms screen_ms after_rss_mb; do
    out="$out $k=$(median_of $label $k)"
  done
  echo "$out"
done
