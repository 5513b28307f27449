#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of a start on a library that has not changed since the last run,
# on the real program: CPU time of the whole process until it is quiet, bytes
# read, opens and stats of audio files (one run under strace), and CPU while
# it then sits idle watching the folders (tests/e2e/start_cost.py).
#
#   run_e2e_start_cost.sh BIN SRC
# By hand, against an older build in the same run (the two take turns):
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 REPEAT=5 \
#   BASELINE_BIN=/path/to/older/velmora run_e2e_start_cost.sh BIN SRC
# (make the library with build-bench/bench/make_library DIR 100000). Each
# build scans the library into a database of its own first, and starts once
# more to settle it (this build stores the files' states then).
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files=${SCALE_FILES:-600}
repeat=${REPEAT:-3}
idle_s=${IDLE_S:-10}
use_library

labels=now
[ -n "${BASELINE_BIN:-}" ] && labels="baseline now"
binary_of() { if [ "$1" = baseline ]; then realpath "$BASELINE_BIN"; else echo "$bin"; fi; }
for label in $labels; do
  dir=$work/run-$label
  mkdir -p "$dir"
  cp "$src/assets/velmora.ico" "$dir/"
  printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 20}' "$library" >"$dir/settings.json"
  echo "start cost: $label first scan $(python3 "$src/tests/e2e/start_cost.py" "$(binary_of $label)" "$dir" "$files" 0)"
  echo "start cost: $label settling start $(python3 "$src/tests/e2e/start_cost.py" "$(binary_of $label)" "$dir" "$files" 0)"
done
for i in $(seq "$repeat"); do
  for label in $labels; do
    line=$(python3 "$src/tests/e2e/start_cost.py" "$(binary_of $label)" "$work/run-$label" "$files" "$idle_s")
    echo "start cost: $label $i $line"
    echo "$line" >>"$work/$label.txt"
  done
done
for label in $labels; do
  traced=$(python3 "$src/tests/e2e/start_cost.py" "$(binary_of $label)" "$work/run-$label" "$files" 0 strace)
  echo "start cost: $label under strace $traced"
  echo "start cost: median $label cpu_s=$(median_of $label cpu_s) rchar_mb=$(median_of $label rchar_mb)" \
    "idle_cpu_ms=$(median_of $label idle_cpu_ms) done_s=$(median_of $label done_s)"
  field() { echo "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k {print $2}'; }
  [ $label = baseline ] && baseline_opens=$(field "$traced" audio_opens)
  if [ $label = now ]; then
    # The album grid reads one file an album for its covers at every start,
    # today as before; the scan itself opens none.
    check "no more audio files opened than by the grid's covers ($(field "$traced" audio_opens), one an album)" \
      test "$(field "$traced" audio_opens)" -le "${baseline_opens:-$((files / 10))}"
    check "about one stat a file ($(field "$traced" audio_stats) for $files)" \
      test "$(field "$traced" audio_stats)" -le $((files + files / 10))
  fi
done
finish "start cost"
