#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/setup.sh against fake dpkg-query, id, apt-get and sudo on a PATH
# that holds nothing else: which packages each group asks for, what it runs
# as root, through sudo, and what it says with neither.
set -uo pipefail
setup=$(realpath "$(dirname "$0")/../../scripts/setup.sh")
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
t=$(mktemp -d /tmp/velmora-setup.XXXXXX)
trap 'rm -rf "$t"' EXIT

# A copy of the script with its package list, so the fakes see only this.
mkdir -p "$t/scripts" "$t/bin"
cp "$setup" "$(dirname "$setup")/packages.txt" "$t/scripts/"
for tool in bash sed grep awk cat dirname env; do ln -s "$(command -v $tool)" "$t/bin/$tool"; done
cat >"$t/bin/dpkg-query" <<'SH'
#!/bin/bash
pkg=${@: -1}
grep -qx "$pkg" "$FAKE_INSTALLED" && printf 'install ok installed'
exit 0
SH
cat >"$t/bin/id" <<'SH'
#!/bin/bash
echo "$FAKE_UID"
SH
cat >"$t/bin/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
SH
cat >"$t/fake-sudo" <<'SH'
#!/bin/bash
echo "sudo" >>"$FAKE_LOG"
exec "$@"
SH
chmod +x "$t/bin/"* "$t/fake-sudo"

run() {  # run <uid> <sudo yes|no> <installed packages, comma-separated> <groups...>
  local uid=$1 sudo=$2 installed=$3; shift 3
  rm -f "$t/bin/sudo" "$t/log"; : >"$t/log"
  [ "$sudo" = yes ] && ln -s "$t/fake-sudo" "$t/bin/sudo"
  tr ',' '\n' <<<"$installed" >"$t/installed"
  FAKE_UID=$uid FAKE_INSTALLED=$t/installed FAKE_LOG=$t/log PATH=$t/bin \
    bash "$t/scripts/setup.sh" "$@" >"$t/out" 2>&1
  rc=$?
}

list() { bash "$setup" --list "$@" | tr '\n' ' '; }
build_run=$(list build run)
tests=$(list tests)
check "build and run ask for the compiler and Qt" grep -q "build-essential .*qt6-base-dev" <<<"$build_run"
check "build and run ask for the fonts of the labels" grep -q "fonts-noto-cjk" <<<"$build_run"
for heavy in libgtest-dev xvfb clang libbenchmark-dev playerctl ffmpeg; do
  check "build and run leave out $heavy" bash -c "! grep -qw -- '$heavy' <<<'$build_run'"
done
for p in libgtest-dev xvfb playerctl dbus desktop-file-utils appstream; do
  check "tests ask for $p" grep -qw -- "$p" <<<"$tests"
done
check "bench asks for the benchmark library" grep -qw libbenchmark-dev <<<"$(list bench)"
check "fuzz asks for clang" grep -qw clang <<<"$(list fuzz)"
check "a package named by two groups is listed once" test "$(bash "$setup" --list tests package | grep -cx dpkg-dev)" = 1
bash "$setup" --list nosuchgroup >/dev/null 2>&1
check "an unknown group is refused" test $? = 2

all_build_run=$(bash "$setup" --list build run | paste -sd,)

# uid | sudo | installed | groups | expected exit | expected log (| for lines)
cases=(
  "0|no|$all_build_run|build run|0|"
  "0|no|cmake|build|0|apt-get update -qq|apt-get install -y -qq --no-install-recommends"
  "1000|yes|cmake|build|0|sudo|apt-get update -qq|sudo|apt-get install -y -qq --no-install-recommends"
  "1000|no|cmake|build|1|"
  "1000|no|$all_build_run|build run|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r uid sudo installed groups want_rc want_log <<<"$c"
  # shellcheck disable=SC2086
  run "$uid" "$sudo" "$installed" $groups
  label="uid $uid, sudo $sudo, groups $groups"
  check "[$label] exit $want_rc (got $rc)" test "$rc" = "$want_rc"
  got_log=$(sed 's/ build-essential.*//' "$t/log" | paste -sd'|')
  check "[$label] runs: ${want_log:-nothing} (got: ${got_log:-nothing})" test "$got_log" = "$want_log"
  if [ -n "$want_log" ]; then
    check "[$label] installs the missing packages, not the present ones" \
      bash -c "grep -q 'ninja-build' '$t/log' && ! grep -qw 'cmake' '$t/log'"
  fi
done

# Neither root nor sudo: one line with the exact command, nothing run.
run 1000 no cmake build
check "without root and sudo: one line" test "$(wc -l <"$t/out")" = 1
want="apt-get update && apt-get install -y --no-install-recommends $(bash "$setup" --list build | grep -vx cmake | tr '\n' ' ' | sed 's/ $//')"
check "which gives the apt-get command for the missing packages" grep -qF -- "$want" "$t/out"
cat "$t/out"
exit $fail
