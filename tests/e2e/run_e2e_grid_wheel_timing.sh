#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Wheel turns over the album grid right after the start of the real program,
# timed from outside (tests/e2e/grid_wheel_timing.py) on an already scanned
# library: the grid is switched on as soon as the window is up, and each
# wheel turn is followed at once by a click on the volume bar, timed until
# the bar shows it.
#
#   run_e2e_grid_wheel_timing.sh BIN SRC
# CI runs a small library (SCALE_FILES, default 600 generated mp3 files) and
# checks that every probe is answered. By hand:
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 \
#   BASELINE_BIN=/path/to/older/velmora [REPEAT=5] [SCALE_PROBE_S=6] run_e2e_grid_wheel_timing.sh BIN SRC
# The database is made once by a first scan with BIN (or copied from SCALE_DB);
# with BASELINE_BIN the baseline and this build take turns, and the medians
# are printed at the end.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files=${SCALE_FILES:-600}
repeat=${REPEAT:-1}
probe_s=${SCALE_PROBE_S:-3}
use_library

make_seed grid-wheel "$library" "$files"

labels=now
[ -n "${BASELINE_BIN:-}" ] && labels="baseline now"
for i in $(seq "$repeat"); do
  for label in $labels; do
    b=$bin; [ $label = baseline ] && b=$(realpath "$BASELINE_BIN")
    dir=$work/run-$label
    rm -rf "$dir"; cp -a "$seed" "$dir"
    line=$(python3 "$src/tests/e2e/grid_wheel_timing.py" "$b" "$dir" "$files" "$probe_s")
    echo "grid-wheel: $label $i $line"
    echo "$line" >>"$work/$label.txt"
    cp "$dir/out.txt" "$work/$label-$i.out" 2>/dev/null
    cp "$dir/err.txt" "$work/$label-$i.err" 2>/dev/null
  done
done

field() { echo "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k {print $2}'; }
for label in $labels; do
  echo "grid-wheel: median $label drawn_max_ms=$(median_of $label drawn_max_ms) drawn_p95_ms=$(median_of $label drawn_p95_ms)" \
    "drawn_p50_ms=$(median_of $label drawn_p50_ms) grid_s=$(median_of $label grid_s) done_s=$(median_of $label done_s)"
done

while read -r line; do
  check "the wheel was timed ($(field "$line" probes) probes)" test -n "$(field "$line" probes)"
  check "the album grid was shown" test "$(field "$line" grid_shown)" = 1
  check "every probe answered ($(field "$line" drawn) of $(field "$line" probes))" \
    test "$(field "$line" drawn)" = "$(field "$line" probes)"
  check "no probe waited a second ($(field "$line" drawn_max_ms) ms)" \
    test "$(field "$line" drawn_max_ms)" -lt 1000 2>/dev/null
  check "the title shows all $files songs" test "$(field "$line" done_s)" != None
done <"$work/now.txt"
finish e2e_grid_wheel_timing
