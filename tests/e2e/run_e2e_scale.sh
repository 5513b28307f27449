#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up, first scan and cover preload timed from outside on the real
# program: time to a window that answers, the latency of clicks on the volume
# bar meanwhile, and resident memory once quiet (tests/e2e/scale_timing.py).
#
#   run_e2e_scale.sh BIN SRC
# CI runs a small library (SCALE_FILES, default 600 generated mp3 files) and
# checks that every click is answered. The full measurement is run by hand:
#   SCALE_LIBRARY=/tmp/velmora_e2e_library_100000 SCALE_FILES=100000 \
#   SCALE_PROBE_S=12 BASELINE_BIN=/path/to/older/velmora run_e2e_scale.sh BIN SRC
# (make the library with build-bench/bench/make_library DIR 100000). With
# BASELINE_BIN the same two runs are made with it first, in the same display.
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

files=${SCALE_FILES:-600}
probe_s=${SCALE_PROBE_S:-4}
use_library

run_pair() {  # run_pair <label> <binary>
  local label=$1 b=$2 dir=$work/run-$1
  rm -rf "$dir"; mkdir -p "$dir"
  cp "$src/assets/velmora.ico" "$dir/"
  printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 20}' "$library" >"$dir/settings.json"
  first=$(python3 "$src/tests/e2e/scale_timing.py" "$b" "$dir" "$files" "$probe_s")
  echo "scale: $label first-scan $first"
  again=$(python3 "$src/tests/e2e/scale_timing.py" "$b" "$dir" "$files" "$probe_s")
  echo "scale: $label start $again"
}
field() { echo "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k {print $2}'; }

[ -n "${BASELINE_BIN:-}" ] && run_pair baseline "$(realpath "$BASELINE_BIN")"
run_pair now "$bin"

# The covers made by the first scan are kept, one row per album; a start with
# nothing new writes nothing to the cache (its file stays as it was).
albums=$(python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("SELECT count(DISTINCT CASE WHEN album IS NULL OR album = \"\" THEN \"Unknown\" ELSE album END) FROM songs").fetchone()[0])' \
  "$work/run-now/music_db.db")
rows=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM covers").fetchone()[0])' \
  "$work/run-now/cover_cache.db")
check "the cover cache holds a row for each of the $albums albums ($rows)" test "$rows" = "$albums"
stamp() { python3 -c 'import os, sys; s = os.stat(sys.argv[1]); print(s.st_mtime_ns, s.st_size)' "$work/run-now/cover_cache.db"; }
before=$(stamp)
python3 "$src/tests/e2e/scale_timing.py" "$bin" "$work/run-now" "$files" 1 >/dev/null
check "a start with nothing new writes no cover ($before, then $(stamp))" test "$(stamp)" = "$before"

for line in "$first" "$again"; do
  check "the run was timed ($(field "$line" probes) clicks)" test -n "$(field "$line" probes)"
  check "every click answered ($(field "$line" answered) of $(field "$line" probes))" \
    test "$(field "$line" answered)" = "$(field "$line" probes)"
  check "the title shows all $files songs" test "$(field "$line" done_s)" != None
  check "no click waited a second ($(field "$line" max_ms) ms)" test "$(field "$line" max_ms)" -lt 1000 2>/dev/null
done
exit $fail
