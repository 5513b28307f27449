#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bottom bar for screen-reader users, read from the real window with a
# real client: on a private session bus with the AT-SPI bus of at-spi2-core,
# pyatspi (what screen readers use) finds the five transport buttons and the
# seek and volume sliders by name, presses play and sets the volume; the
# effects are read back through MPRIS (playerctl) and settings.json.
#   run_e2e_accessibility.sh <program> <source dir>
set -uo pipefail
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
tree() { /usr/bin/python3 "$src/tests/e2e/a11y_tree.py" velmora "$@"; }
has() {  # has <json> <python condition over the list l>
  /usr/bin/python3 -c 'import json,sys; l=json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2"
}
until_ok() {
  local n=$(($1 * 20)); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}

music=$work/music
mkdir -p "$music" "$work/run"
python3 - "$music" <<'PY'
import math, sys, wave
for i, name in enumerate(["alpha", "bravo"]):
    w = wave.open(f"{sys.argv[1]}/{name}.wav", "wb"); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
    w.writeframes(bytes(int(128 + 20 * math.sin(2 * math.pi * 220 * (i + 1) * n / 8000)) for n in range(8000 * 30)))
    w.close()
PY
cp "$src/assets/velmora.ico" "$work/run/"
printf '{"music_folders": ["%s"]}' "$music" >"$work/run/settings.json"

start_display
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
atspi_pid=$!
trap 'kill $atspi_pid 2>/dev/null; cleanup' EXIT
sleep 0.5
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CACHE_HOME=$work/cache
start_app "$work/run" a11y
win=$(wait_window "Music Player Velmora")
check "window appears" test -n "$win"
check "the scan completes" wait_title "$win" "2曲読み込み完了" 20

t=$(tree)
echo "accessibility tree: $t"
check "five transport buttons by name, each with a press action" has "$t" \
  '[i["name"] for i in l if i["role"] == "push button" and "Press" in i.get("actions", []) and i["focusable"]] == ["シャッフル", "前の曲", "再生/一時停止", "次の曲", "リピート"]'
check "the volume slider at the stored 20 of 0..100" has "$t" \
  'any(i["role"] == "slider" and i["name"] == "音量" and i["value"] == 20 and i["min"] == 0 and i["max"] == 100 for i in l)'
check "the seek slider" has "$t" 'any(i["role"] == "slider" and i["name"] == "再生位置" for i in l)'

tree press "再生/一時停止" >/dev/null
check "pressing play through AT-SPI plays" until_ok 3 bash -c 'test "$(playerctl -p velmora status 2>/dev/null)" = Playing'
has_playing() { has "$(tree)" 'any(i["name"] == "再生/一時停止" and i["description"] == "再生中" for i in l)'; }
check "the play button now says it plays" until_ok 3 has_playing
check "the seek slider's range is the song's length" has "$(tree)" \
  'any(i["name"] == "再生位置" and abs(i["max"] - 30) < 0.5 for i in l)'
tree set "音量" 45 >/dev/null
check "setting the volume slider saves 45" until_ok 3 bash -c \
  "python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))[\"volume\"] != 45)' '$work/run/settings.json'"
check "and the slider reads 45 back" has "$(tree)" 'any(i["name"] == "音量" and i["value"] == 45 for i in l)'
close_and_time "$win" "$app_pid"
finish "e2e_accessibility"
