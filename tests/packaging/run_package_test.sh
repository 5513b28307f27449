#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the build tree with CPack into a temporary folder, checks the .deb
# with dpkg-deb, then starts the player as unpacked from it (its launcher,
# from another folder, under Xvfb) and looks for its files in the data folder.
#   run_package_test.sh <build dir> <source dir>
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
bin=unused
source "$src/tests/e2e/lib.sh"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1
check "cpack builds the package" test $? = 0
deb=$(ls "$work"/out/velmora_*.deb 2>/dev/null | head -1)
check "a .deb is made" test -n "$deb"
bash "$src/tests/packaging/check_deb.sh" "$deb"
check "the package's contents" test $? = 0

dpkg-deb -x "$deb" "$work/root"
start_display
data=$work/xdg/velmora
(cd / && XDG_DATA_HOME=$work/xdg exec "$work/root/usr/bin/velmora" >"$work/deb.out" 2>"$work/deb.err") &
app_pid=$!
win=$(wait_window "Music Player Velmora")
check "the packaged player opens its window" test -n "$win"
sleep 0.5
close_and_time "$win" "$app_pid" 10
check "and closes with status 0 (got $rc)" test "$rc" = 0
for f in velmora.ico music_db.db settings.json; do
  check "$f in the data folder" test -f "$data/$f"
done
finish package_deb
