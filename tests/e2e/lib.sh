# SPDX-License-Identifier: GPL-3.0-or-later
# Shared pieces of the end-to-end scripts: a private Xvfb with a window
# manager, and small waits and checks. Source it; it sets $work and $fail.
set -uo pipefail
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

work=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
app_pid=""
cleanup() {
  [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_display() {
  local disp="" n
  for n in $(seq 91 160); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then disp=":$n"; break; fi
  done
  [ -n "$disp" ] || { echo "FAIL: no free X display"; exit 1; }
  Xvfb "$disp" -screen 0 "${SCREEN_SIZE:-2560x1600}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$disp
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
  export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
}

wait_window() {  # prints the id of the first window whose title contains $1
  local id
  for _ in $(seq 200); do
    id=$(wmctrl -l 2>/dev/null | awk -v t="$1" 'index($0, t) {print $1; exit}')
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

window_title() {  # window_title <id>
  wmctrl -l | awk -v id="$1" '$1 == id {$1=$2=$3=""; sub(/^ +/, ""); print}'
}

wait_title() {  # wait_title <id> <text> <seconds>: until the title contains text
  for _ in $(seq $(($3 * 10))); do
    case "$(window_title "$1")" in *"$2"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

wait_exit() {  # wait_exit <pid> <seconds>: the exit status, or 124 on time-out
  for _ in $(seq $(($2 * 20))); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; return $?; fi
    sleep 0.05
  done
  return 124
}

start_app() {  # start_app <dir> <log-name>: runs the program there, sets app_pid
  (cd "$1" && exec "$bin" >"$work/$2.out" 2>"$work/$2.err") &
  app_pid=$!
}

# close_and_time <window> <pid> [seconds, default 5]: sets rc and close_ms
close_and_time() {
  local t0 t1
  t0=$(date +%s%N)
  wmctrl -i -c "$1"
  wait_exit "$2" "${3:-5}"; rc=$?
  t1=$(date +%s%N)
  close_ms=$(((t1 - t0) / 1000000))
  app_pid=""
}

finish() {
  if [ $fail -ne 0 ]; then
    echo "--- output of the runs ---"
    for f in "$work"/*.out "$work"/*.err; do [ -s "$f" ] && { echo "== $f"; cat "$f"; }; done
    exit 1
  fi
  echo "$1: all checks passed"
}

# make_seed <prefix> <library> <files> [probe seconds, default 1]: $work/seed
# holds the icon, settings that register the library, and its scanned
# database: a copy of $SCALE_DB when set, else made by a first scan with $bin
# (its figures printed after "<prefix>: seed"), with the cover cache that
# scan made or that lies beside $SCALE_DB.
make_seed() {
  seed=$work/seed
  mkdir -p "$seed"
  cp "$src/assets/velmora.ico" "$seed/"
  printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 20}' "$2" >"$seed/settings.json"
  if [ -n "${SCALE_DB:-}" ]; then
    # SCALE_DB_LINK=1: a hard link instead of a copy, for a database of many
    # GB that the starts only read (nothing new to store).
    if [ "${SCALE_DB_LINK:-0}" = 1 ]; then ln "$SCALE_DB" "$seed/music_db.db"; else cp "$SCALE_DB" "$seed/music_db.db"; fi
    # Its cover cache too, when one lies beside it.
    [ -f "$(dirname "$SCALE_DB")/cover_cache.db" ] && cp "$(dirname "$SCALE_DB")/cover_cache.db" "$seed/"
  else
    echo "$1: seed $(python3 "$src/tests/e2e/scale_timing.py" "$bin" "$seed" "$3" "${4:-1}")"
  fi
  rm -f "$seed/out.txt" "$seed/err.txt"
}

copy_seed() {  # copy_seed <dir>: a fresh copy of $seed (its database linked with SCALE_DB_LINK=1)
  rm -rf "$1"
  if [ "${SCALE_DB_LINK:-0}" = 1 ]; then
    mkdir -p "$1"
    local f
    for f in "$seed"/*; do
      if [ "${f##*/}" = music_db.db ]; then ln "$f" "$1/music_db.db"; else cp -a "$f" "$1/"; fi
    done
  else
    cp -a "$seed" "$1"
  fi
}

median_of() {  # median_of <label> <key>: over the key=value lines in $work/<label>.txt
  tr ' ' '\n' <"$work/$1.txt" | awk -F= -v k="$2" '$1 == k {print $2}' | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# use_library: $library is $SCALE_LIBRARY, or else $files generated mp3 songs
# in $work/music.
use_library() {
  library=${SCALE_LIBRARY:-}
  if [ -z "$library" ]; then
    library=$work/music
    python3 "$src/tests/e2e/make_mp3_library.py" "$library" "$files" "$src/tests/fixtures"
  fi
}
