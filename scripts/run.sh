#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the player in run/ (its own
# working directory, where settings.json and music_db.db are kept).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run
"$root/scripts/build.sh"
mkdir -p "$root/run"
cp "$root/assets/velmora.ico" "$root/run/velmora.ico"
cd "$root/run"
exec "$root/build/app/velmora"
