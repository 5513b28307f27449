#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/check_format.sh in a scratch repository with the project's
# .clang-format: it names exactly the tracked C++ files that differ (an
# untracked one is not looked at) and passes once they are formatted.
set -uo pipefail
root=$(realpath "$(dirname "$0")/../..")
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
t=$(mktemp -d /tmp/velmora-format.XXXXXX)
trap 'rm -rf "$t"' EXIT

mkdir -p "$t/scripts" "$t/lib"
cp "$root/scripts/check_format.sh" "$t/scripts/"
cp "$root/.clang-format" "$t/"
printf 'int f() { return 1; }\n' >"$t/lib/good.cpp"
printf 'int  g( ) {return 2;}\n' >"$t/lib/bad.cpp"
printf '#pragma once\nint   h();\n' >"$t/lib/bad.h"
printf 'int  u( ) {return 3;}\n' >"$t/lib/untracked.cpp"
git -C "$t" init -q
git -C "$t" add .clang-format scripts lib/good.cpp lib/bad.cpp lib/bad.h

out=$(bash "$t/scripts/check_format.sh" 2>&1); rc=$?
check "differing files fail the check" test "$rc" = 1
check "both differing files are named" grep -q 'lib/bad.cpp' <<<"$out"
check "a differing header is named" grep -q 'lib/bad.h' <<<"$out"
check "a formatted file is not named" bash -c '! grep -q good.cpp <<<"$1"' _ "$out"
check "an untracked file is not named" bash -c '! grep -q untracked.cpp <<<"$1"' _ "$out"

clang-format --style=file -i "$t/lib/bad.cpp" "$t/lib/bad.h"
out=$(bash "$t/scripts/check_format.sh" 2>&1); rc=$?
check "formatted files pass" test "$rc" = 0
exit $fail
