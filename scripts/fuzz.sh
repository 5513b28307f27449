#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each
# for SECONDS_PER_TARGET seconds (default 600), seeded with fuzz/corpus/<target>/ and the test
# fixtures. New crashers land in fuzz-out/<target>/; copy each into fuzz/corpus/<target>/ once fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build fuzz
secs=${SECONDS_PER_TARGET:-600}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF >/dev/null
# Only the fuzz targets: the program and the other tools link the sanitized
# libraries without the sanitizer runtime.
all_targets=$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
targets=${TARGETS:-$all_targets}
# shellcheck disable=SC2086
cmake --build "$root/build-fuzz" -j"$(nproc)" --target $targets
export QT_QPA_PLATFORM=offscreen
# A smaller quarantine keeps long runs clear of the RSS limit (no leak: the
# default quarantine alone climbs past a gigabyte over the audio target).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
for t in $targets; do
  name=${t#fuzz_}
  work="$root/fuzz-out/$name"
  mkdir -p "$work/corpus" "$work/crashes"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  [ "$name" = audio ] && seeds+=("$root/tests/fixtures")
  # Settings files reach their deep-nesting paths only at a few hundred KB.
  opts=()
  [ "$name" = settings ] && opts+=(-max_len=400000)
  # Instance messages reach their length limit only past libFuzzer's default 4096.
  [ "$name" = instance_message ] && opts+=(-max_len=9000)
  echo "== $t for ${secs}s"
  "$root/build-fuzz/fuzz/$t" "$work/corpus" ${seeds[@]+"${seeds[@]}"} ${opts[@]+"${opts[@]}"} -max_total_time="$secs" \
    -artifact_prefix="$work/crashes/" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 2>&1 | tail -n 15
done
