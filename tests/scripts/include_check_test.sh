#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/check_includes.py on small scratch trees (a loop between two
# folders, between two files through a .cpp, a one-way chain) and then on the
# source tree itself, which must have no loop.
set -uo pipefail
root=$(realpath "$(dirname "$0")/../..")
check_script="$root/scripts/check_includes.py"
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
t=$(mktemp -d /tmp/velmora-includes.XXXXXX)
trap 'rm -rf "$t"' EXIT

tree() { rm -rf "$t/src"; mkdir -p "$t/src/a" "$t/src/b" "$t/src/build/x"; }
put() { printf '%b' "$2" >"$t/src/$1"; }

# a/x.h -> b/y.h -> a/z.h: the folders loop, the files do not.
tree
put a/x.h '#pragma once\n#include "b/y.h"\n'
put b/y.h '#pragma once\n#include "a/z.h"\n'
put a/z.h '#pragma once\n'
out=$(python3 "$check_script" "$t/src"); rc=$?
check "folders that include each other fail" test "$rc" = 1
check "the folder pair is named with an include each way" \
  grep -q 'folders a and b include each other: a/x.h includes b/y.h; b/y.h includes a/z.h' <<<"$out"
check "no file pair is named for a folder loop" bash -c '! grep -q "^files" <<<"$1"' _ "$out"

# a/p.cpp -> a/q.h and a/q.cpp -> a/p.h: one folder, two files looping.
tree
put a/p.h '#pragma once\n'
put a/p.cpp '#include "a/p.h"\n#include "a/q.h"\n'
put a/q.h '#pragma once\n#include <vector>\n'
put a/q.cpp '#include "a/q.h"\n#include "p.h"\n'
out=$(python3 "$check_script" "$t/src"); rc=$?
check "files that include each other through their .cpp fail" test "$rc" = 1
check "the file pair is named" grep -q 'files a/p and a/q include each other' <<<"$out"

# A one-way chain, a header and its own .cpp, system includes and build folders pass.
tree
put a/m.h '#pragma once\n#include <string>\n'
put a/m.cpp '#include "a/m.h"\n#include "b/n.h"\n'
put b/n.h '#pragma once\n#include "missing/elsewhere.h"\n'
put build/x/gen.h '#include "a/m.h"\n'
put a/gen_user.h '#pragma once\n#include "build/x/gen.h"\n'
out=$(python3 "$check_script" "$t/src"); rc=$?
check "a one-way tree passes" test "$rc" = 0
check "a one-way tree prints nothing" test -z "$out"

out=$(python3 "$check_script" "$root"); rc=$?
[ -n "$out" ] && printf '%s\n' "$out"
check "the source tree has no two-way include" test "$rc" = 0
exit $fail
