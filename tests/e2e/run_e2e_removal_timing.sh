#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Removal of the registered folder timed from outside on the real program:
# on an already scanned library the program is started and left to settle,
# the folder is removed through the "フォルダ解除 ∨" menu, and the volume bar is
# clicked every ~100 ms meanwhile (tests/e2e/removal_timing.py).
#
#   run_e2e_removal_timing.sh BIN SRC
# CI runs a small library (SCALE_FILES, default 600 generated mp3 files) and
# checks that every click is answered and the library ends empty. By hand:
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 \
#   BASELINE_BIN=/path/to/older/velmora [REPEAT=5] run_e2e_removal_timing.sh BIN SRC
# REMOVAL_TRACE_DIR=DIR keeps each run's click times (removal_timing.py).
# The database is made once by a first scan with BIN (or copied from
# SCALE_DB, a music_db.db of that library scanned earlier); with BASELINE_BIN
# the baseline and this build take turns on copies of it, so that both see
# the same machine load, and the medians are printed at the end.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files=${SCALE_FILES:-600}
repeat=${REPEAT:-1}
tail_s=${REMOVAL_TAIL_S:-1}
use_library

make_seed removal "$library" "$files"

labels=now
[ -n "${BASELINE_BIN:-}" ] && labels="baseline now"
for i in $(seq "$repeat"); do
  for label in $labels; do
    b=$bin; [ $label = baseline ] && b=$(realpath "$BASELINE_BIN")
    dir=$work/run-$label
    rm -rf "$dir"; cp -a "$seed" "$dir"
    line=$(python3 "$src/tests/e2e/removal_timing.py" "$b" "$dir" "$files" "$tail_s")
    echo "removal: $label $i $line"
    echo "$line" >>"$work/$label.txt"
    cp "$dir/out.txt" "$work/$label-$i.out" 2>/dev/null
    cp "$dir/err.txt" "$work/$label-$i.err" 2>/dev/null
    [ -n "${REMOVAL_TRACE_DIR:-}" ] && cp "$dir/clicks.txt" "$REMOVAL_TRACE_DIR/$label-$i.clicks.txt"
  done
done

field() { echo "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k {print $2}'; }
for label in $labels; do
  echo "removal: median $label removed_s=$(median_of $label removed_s) max_ms=$(median_of $label max_ms)" \
    "p95_ms=$(median_of $label p95_ms) p50_ms=$(median_of $label p50_ms) drawn_max_ms=$(median_of $label drawn_max_ms)" \
    "drawn_p95_ms=$(median_of $label drawn_p95_ms) settle_s=$(median_of $label settle_s)"
done

while read -r line; do
  check "the removal was timed ($(field "$line" probes) clicks)" test -n "$(field "$line" probes)"
  check "every click answered ($(field "$line" answered) of $(field "$line" probes))" \
    test "$(field "$line" answered)" = "$(field "$line" probes)"
  check "the title shows the empty library" test "$(field "$line" removed_s)" != None
  check "no click waited a second ($(field "$line" max_ms) ms)" test "$(field "$line" max_ms)" -lt 1000 2>/dev/null
  check "the bar showed the clicks ($(field "$line" drawn) of $(field "$line" probes))" \
    test "$(field "$line" drawn)" -ge $(($(field "$line" probes) - 1)) 2>/dev/null
  check "no song left in the database ($(field "$line" rows))" test "$(field "$line" rows)" = 0
  check "no folder left in the settings ($(field "$line" folders))" test "$(field "$line" folders)" = 0
done <"$work/now.txt"
finish e2e_removal_timing
