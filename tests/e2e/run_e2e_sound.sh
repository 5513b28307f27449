#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the real program plays, captured by SDL's disk driver and set against
# ffmpeg's decode (sound_capture.py): gapless joins (also after the next
# song was deleted once queued), rate conversion, the
# first samples of a LAME MP3, seeks while paused, a 5.1 downmix, CPU while
# paused, the output lost and back, and a start without any output.
#   run_e2e_sound.sh <program> <source dir> [<baseline program>]
# A baseline program is measured in the same run, for comparison only.
# SOUND_ONLY="gapless seek ..." runs some scenarios; SOUND_CPU_SECONDS sets
# how long CPU is measured (10 s).
set -uo pipefail
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(realpath "$1")
src=$(realpath "$2")
base=${3:+$(realpath "$3")}
source "$(dirname "$0")/lib.sh"
start_display
python3 "$src/tests/e2e/sound_capture.py" "$work" "$bin" ${base:+"$base"} || fail=1
finish e2e_sound
