#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Repeated starts of the real program on an already scanned library, the
# baseline and this build taking turns, so that both see the same machine
# load; prints every run and the medians (tests/e2e/scale_timing.py figures).
#
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 \
#   BASELINE_BIN=/path/to/older/velmora [MAIN_BIN=...] [REPEAT=5] [SCALE_PROBE_S=6] \
#   run_e2e_start_repeat.sh BIN SRC
# The database is made once by a first scan with BIN; every start then finds
# nothing new.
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
repeat=${REPEAT:-5}
probe_s=${SCALE_PROBE_S:-6}

make_seed start-repeat "$library" "$files" 4

for i in $(seq "$repeat"); do
  for label in $labels; do
    b=$bin; [ $label = baseline ] && b=$base; [ $label = main ] && b=$main_bin
    dir=$work/run-$label
    copy_seed "$dir"
    line=$(python3 "$src/tests/e2e/scale_timing.py" "$b" "$dir" "$files" "$probe_s")
    echo "start-repeat: $label $i $line"
    echo "$line" >>"$work/$label.txt"
  done
done

for label in $labels; do
  echo "start-repeat: median $label usable_s=$(median_of $label usable_s) done_s=$(median_of $label done_s)" \
    "max_ms=$(median_of $label max_ms) p95_ms=$(median_of $label p95_ms) rss_mb=$(median_of $label rss_mb)" \
    "idle_s=$(median_of $label idle_s) cpu_s=$(median_of $label cpu_s)"
done
