#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed player: `cmake --install` into a temporary prefix, then the
# desktop entry's command started from other folders (as the menu does, and as
# a terminal does), with and without XDG_DATA_HOME. Its files must land in the
# data folder, never in the folder it was started from.
#   run_e2e_installed.sh <build dir> <source dir>
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install succeeds" test $? = 0
bash "$src/tests/packaging/check_tree.sh" "$prefix" >"$work/tree.log" 2>&1
check "installed tree is complete and valid" test $? = 0
grep FAIL "$work/tree.log"
# The main entry's command as a menu runs it with no file: field codes dropped.
exec_cmd=$(sed -n '/^\[Desktop Action/q; s/^Exec=//p' "$prefix/share/applications/velmora.desktop" | sed 's/ %[fFuU]//g')

start_display

# case: data folder expected | XDG_DATA_HOME (- for unset) | HOME | start folder
cases=(
  "$work/xdg/velmora|$work/xdg|$work/home1|/"
  "$work/home2/.local/share/velmora|-|$work/home2|$work/elsewhere"
  "$work/home3/.local/share/velmora|relative/path|$work/home3|$work/elsewhere"
)
mkdir -p "$work/home1" "$work/home2" "$work/home3" "$work/elsewhere"
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r data xdg home start <<<"$c"
  n=$((n + 1))
  before=$(ls -A "$start" | sort)
  (
    cd "$start" || exit 1
    export HOME=$home PATH="$prefix/bin:$PATH"
    if [ "$xdg" = - ]; then unset XDG_DATA_HOME; else export XDG_DATA_HOME=$xdg; fi
    exec $exec_cmd >"$work/inst$n.out" 2>"$work/inst$n.err"
  ) &
  app_pid=$!
  win=$(wait_window "Music Player Velmora")
  check "[$n] window appears (XDG_DATA_HOME=$xdg, from $start)" test -n "$win"
  sleep 0.5
  wm_class=$(xprop -id "$win" WM_CLASS | sed 's/.*= "\([^"]*\)".*/\1/')
  check "[$n] the window's class is the entry's StartupWMClass ($wm_class)" test "$wm_class" = "$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/velmora.desktop")"
  check "[$n] icon placed in $data" cmp -s "$data/velmora.ico" "$src/assets/velmora.ico"
  check "[$n] database created in the data folder" test -f "$data/music_db.db"
  close_and_time "$win" "$app_pid" 10
  check "[$n] closes with status 0 (got $rc)" test "$rc" = 0
  check "[$n] settings written in the data folder" test -f "$data/settings.json"
  check "[$n] nothing written where it was started" test "$(ls -A "$start" | sort)" = "$before"
done

# A second start keeps what the first one saved: same folder, same library.
data=$work/xdg/velmora
python3 - "$data/settings.json" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["volume"] = 37
open(p, "w", encoding="utf-8").write(json.dumps(d, indent=4, ensure_ascii=False))
PY
(
  cd "$work/elsewhere" && export HOME=$work/home1 XDG_DATA_HOME=$work/xdg PATH="$prefix/bin:$PATH"
  exec velmora >"$work/again.out" 2>"$work/again.err"
) &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "a terminal start finds the same data folder" test -n "$win"
close_and_time "$win" "$app_pid" 10
vol=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["volume"])' "$data/settings.json")
check "and keeps its saved settings (volume $vol)" test "$vol" = 37

# The launcher's arguments: --help and --version need no home, data folder
# or display; a file named relative to the start folder is found from there.
for opt in --help --version; do
  out=$(cd "$work/elsewhere" && env -u HOME -u XDG_DATA_HOME -u DISPLAY PATH="$prefix/bin:$PATH" velmora $opt 2>&1)
  check "launcher $opt without home, data folder or display (${out%%$'\n'*})" test $? = 0 -a -n "$out"
done
python3 -c '
import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
w.writeframes(bytes([128]) * 8000 * 5); w.close()' "$work/elsewhere/given.wav"
(
  cd "$work/elsewhere" && export HOME=$work/home1 XDG_DATA_HOME=$work/xdg PATH="$prefix/bin:$PATH"
  exec velmora given.wav >"$work/given.out" 2>"$work/given.err"
) &
app_pid=$!
win=$(wait_window "Music Player Velmora")
sleep 1.5
close_and_time "$win" "$app_pid" 10
last=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("last_song", ""))' "$data/settings.json")
check "a relative file given to the launcher plays from where it was named ($last)" test "$last" = "$work/elsewhere/given.wav"

finish e2e_installed
