#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# First scan of a 10,000-file library, wall time, against cmus and beets on
# the same files in the same run. Run by hand, never by CI:
#
#   bench/peer_scan.sh [VELMORA_BIN]     (default build-bench/app/velmora)
#
# Environment:
#   REPEAT=3          turns; each turn runs every program once, in order
#   FILES=10000       files in the library
#   LIBRARY=DIR       reuse a library made by build-bench/bench/make_library
#                     (default /tmp/velmora_peer_library_$FILES, made if missing)
#   BASELINE_BIN=BIN  an older velmora, timed in the same turns
#   PEERS=0           time only velmora (and the baseline)
#
# Velmora: the real window under Xvfb, from a fresh working directory whose
# settings.json registers the folder (no music_db.db), exec to the title
# showing the song count (tests/e2e/scale_timing.py, done_s).
# cmus: `add -l DIR` into an empty library with private HOME/XDG dirs, until
# `save -l` is allowed again (cmus refuses it while tracks are being added)
# and the saved library holds every file.
# beets: `beet import -A -q DIR` into a fresh library.db with a private
# config (no plugins, no copy, no tag writes), wall time of the command.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build-bench/app/velmora}")
repeat=${REPEAT:-3}
files=${FILES:-10000}
library=${LIBRARY:-/tmp/velmora_peer_library_$files}
peers=${PEERS:-1}
baseline=${BASELINE_BIN:+$(realpath "$BASELINE_BIN")}

source "$root/tests/e2e/lib.sh"
tmux_sock=velmora-peers-$$
trap 'tmux -L "$tmux_sock" kill-server 2>/dev/null; cleanup' EXIT

"$root/scripts/setup.sh" build run bench || exit 1
[ -x "$root/build-bench/bench/make_library" ] || { echo "build-bench/ is missing: run scripts/bench.sh"; exit 1; }
if [ ! -e "$library/.complete" ]; then
  QT_QPA_PLATFORM=offscreen "$root/build-bench/bench/make_library" "$library" "$files" || exit 1
fi
library=$(realpath "$library")
real=$(find "$library" -type f \( -name '*.mp3' -o -name '*.flac' -o -name '*.m4a' \) | wc -l)
[ "$real" = "$files" ] || { echo "$library holds $real songs, not $files"; exit 1; }
echo "library: $library ($real files, $(du -sh "$library" | cut -f1))"
# Warm the page cache so every program reads from memory.
find "$library" -type f -print0 | xargs -0 cat >/dev/null

start_display
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

time_velmora() {  # time_velmora <binary> <run-dir>: prints seconds
  local b=$1 dir=$2 line
  rm -rf "$dir"; mkdir -p "$dir/home"
  cp "$root/assets/velmora.ico" "$dir/"
  printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 20}' "$library" >"$dir/settings.json"
  line=$(HOME=$dir/home XDG_CACHE_HOME=$dir/home/.cache XDG_CONFIG_HOME=$dir/home/.config \
    python3 "$root/tests/e2e/scale_timing.py" "$b" "$dir" "$files" 0)
  echo "$line" | tr ' ' '\n' | awk -F= '$1 == "done_s" {print $2}'
}

time_cmus() {  # time_cmus <run-dir>: prints seconds
  local dir=$1 sock=$1/run/socket t0 t1 out n=0 entered=
  rm -rf "$dir"; mkdir -p "$dir/home" "$dir/config" "$dir/run"; chmod 700 "$dir/run"
  tmux -L "$tmux_sock" new-session -d -x 160 -y 40 \
    "env HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run CMUS_HOME=$dir/config/cmus \
     cmus --listen $sock 2>$dir/cmus.err"
  # With no sound device cmus stops at an error (on stderr) and waits for
  # Enter; until then its socket accepts but does not answer: hence the time-outs.
  for _ in $(seq 100); do
    if [ -z "$entered" ] && grep -qs 'Press <enter>' "$dir/cmus.err"; then
      tmux -L "$tmux_sock" send-keys Enter; entered=1
    elif [ -S "$sock" ] && timeout 1 cmus-remote --server "$sock" -Q >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  t0=$(now)
  cmus-remote --server "$sock" -l "$library"
  while :; do
    out=$(timeout 5 cmus-remote --server "$sock" -C "save -l $dir/library.pl" 2>&1)
    if [ -z "$out" ] && [ -f "$dir/library.pl" ]; then
      n=$(wc -l <"$dir/library.pl")
      [ "$n" -ge "$files" ] && break
    fi
    if [ "$(elapsed "$t0" "$(now)" | cut -d. -f1)" -ge 600 ]; then
      echo "cmus: $n of $files tracks after 600 s" >&2; n=0; break
    fi
    sleep 0.02
  done
  t1=$(now)
  cmus-remote --server "$sock" -C quit >/dev/null 2>&1
  tmux -L "$tmux_sock" kill-server 2>/dev/null
  [ "$n" -eq "$files" ] || { echo "cmus: library holds $n tracks, not $files" >&2; echo None; return; }
  elapsed "$t0" "$t1"
}

time_beets() {  # time_beets <run-dir>: prints seconds
  local dir=$1 t0 t1 n
  rm -rf "$dir"; mkdir -p "$dir/home" "$dir/config" "$dir/music"
  cat >"$dir/config/config.yaml" <<EOF
directory: $dir/music
library: $dir/library.db
plugins: []
import:
  copy: no
  write: no
  resume: no
  incremental: no
  log: $dir/import.log
EOF
  t0=$(now)
  HOME=$dir/home BEETSDIR=$dir/config beet -c "$dir/config/config.yaml" import -A -q "$library" \
    >"$dir/beet.out" 2>&1
  t1=$(now)
  n=$(sqlite3 "$dir/library.db" 'select count(*) from items' 2>/dev/null || echo 0)
  [ "$n" -eq "$files" ] || { echo "beets: library holds $n items, not $files" >&2; echo None; return; }
  elapsed "$t0" "$t1"
}

declare -A times
names=(velmora)
[ -n "$baseline" ] && names=(baseline velmora)
[ "$peers" = 1 ] && names+=(cmus beets)
for r in $(seq "$repeat"); do
  for name in "${names[@]}"; do
    case $name in
      velmora) t=$(time_velmora "$bin" "$work/velmora") ;;
      baseline) t=$(time_velmora "$baseline" "$work/baseline") ;;
      cmus) t=$(time_cmus "$work/cmus") ;;
      beets) t=$(time_beets "$work/beets") ;;
    esac
    echo "run $r: $name ${t:-None} s"
    times[$name]="${times[$name]:-} ${t:-None}"
  done
done

median() {  # median <values...>: None if any run failed
  case " $* " in *" None "*) echo None; return ;; esac
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A med
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  med[$name]=$(median ${times[$name]})
  echo "median: $name ${med[$name]} s (runs:${times[$name]})"
done
ratio() {  # ratio <name> <over>: name's median over the other's
  case "${med[$1]} ${med[$2]}" in *None*) echo None ;; *)
    awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN { printf "%.2f", a / b }' ;; esac
}
for over in velmora baseline; do
  [ -n "${med[$over]:-}" ] || continue
  for name in baseline cmus beets; do
    [ "$name" != "$over" ] && [ -n "${med[$name]:-}" ] && echo "ratio: $name/$over $(ratio "$name" "$over")x"
  done
done
# A run that failed (None) fails the script.
case " ${med[*]} " in *" None "*) exit 1 ;; esac
exit 0
