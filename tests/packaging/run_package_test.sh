#!/usr/bin/env bash
# Packs the build tree with CPack into a temporary folder and checks the .deb.
set -uo pipefail
build=$(realpath "$1")
out=$(mktemp -d /tmp/velmora-cpack.XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
bash "$(dirname "$0")/check_deb.sh" "$out"/velmora_*.deb
