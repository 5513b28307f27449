#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (unit, widget and the
# real program under Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run tests
"$root/scripts/build.sh" -DVELMORA_BUILD_TESTS=ON
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
