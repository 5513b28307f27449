#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher's checks of the data folder, without a display: the launcher
# runs from a fake prefix whose program and notice helper only record that
# they ran. A data folder, settings.json or music_db.db that is a link, is
# another user's or can be written by others is refused with one line on
# standard error, the same text as a desktop notification, status 1, and the
# program is not started; anything else starts it in the data folder.
#   launcher_test.sh <source dir>
set -uo pipefail
src=$(realpath "$1")
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
work=$(mktemp -d /tmp/velmora-launcher.XXXXXX)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/lib/velmora" "$prefix/share/velmora"
cp "$src/packaging/launcher.sh" "$prefix/bin/velmora"
cp "$src/assets/velmora.ico" "$prefix/share/velmora/velmora.ico"
cat >"$prefix/lib/velmora/velmora" <<'EOF'
#!/bin/sh
pwd -P >"$VELMORA_TEST_LOG/started"
EOF
cat >"$prefix/lib/velmora/velmora-notice" <<'EOF'
#!/bin/sh
printf '%s\n' "$1" >>"$VELMORA_TEST_LOG/notices"
EOF
chmod 755 "$prefix/bin/velmora" "$prefix/lib/velmora/velmora" "$prefix/lib/velmora/velmora-notice"

root=$( [ "$(id -u)" = 0 ] && echo yes || echo no)
[ "$root" = yes ] || echo "note: not root; the cases of files owned by another user are skipped"

# name | setup (run in $xdg, the data folder is $xdg/velmora) | expected: start or the reason's words
cases=(
  "first start|:|start"
  "existing private folder|mkdir -m 700 velmora|start"
  "own 0644 settings and database|mkdir -m 700 velmora && echo {} >velmora/settings.json && chmod 644 velmora/settings.json && : >velmora/music_db.db|start"
  "folder is a link|mkdir -m 700 real && ln -s real velmora|velmora is a symbolic link"
  "dangling folder link|ln -s nowhere velmora|velmora is a symbolic link"
  "folder writable by group|mkdir -m 770 velmora|velmora can be written by other users"
  "folder writable by others|mkdir -m 707 velmora|velmora can be written by other users"
  "settings.json is a link|mkdir -m 700 velmora && echo secret >own.txt && ln -s ../own.txt velmora/settings.json|settings.json is a symbolic link"
  "music_db.db is a link|mkdir -m 700 velmora && ln -s ../other.db velmora/music_db.db|music_db.db is a symbolic link"
  "settings.json writable by others|mkdir -m 700 velmora && echo {} >velmora/settings.json && chmod 666 velmora/settings.json|settings.json can be written by other users"
  "music_db.db writable by group|mkdir -m 700 velmora && : >velmora/music_db.db && chmod 660 velmora/music_db.db|music_db.db can be written by other users"
)
if [ "$root" = yes ]; then
  cases+=(
    "folder of another user|mkdir -m 700 velmora && chown 65534 velmora|velmora is not owned by you"
    "settings.json of another user|mkdir -m 700 velmora && echo {} >velmora/settings.json && chown 65534 velmora/settings.json|settings.json is not owned by you"
    "music_db.db of another user|mkdir -m 700 velmora && : >velmora/music_db.db && chown 65534 velmora/music_db.db|music_db.db is not owned by you"
  )
fi

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name setup expect <<<"$c"
  n=$((n + 1))
  xdg=$work/case$n
  log=$work/log$n
  mkdir -p "$xdg" "$log"
  (cd "$xdg" && eval "$setup")
  before=$(cd "$xdg" && find . -printf '%p %m %l\n' | sort)
  (cd / && XDG_DATA_HOME=$xdg VELMORA_TEST_LOG=$log "$prefix/bin/velmora" >"$log/out" 2>"$log/err")
  rc=$?
  if [ "$expect" = start ]; then
    check "[$name] starts (status $rc)" test "$rc" = 0
    check "[$name] in the data folder" test "$(cat "$log/started" 2>/dev/null)" = "$(cd "$xdg/velmora" && pwd -P)"
    check "[$name] data folder is 0700" test "$(stat -c %a "$xdg/velmora")" = 700
    check "[$name] icon in place" cmp -s "$xdg/velmora/velmora.ico" "$src/assets/velmora.ico"
    check "[$name] nothing said" test ! -s "$log/err" -a ! -e "$log/notices"
  else
    check "[$name] refused with status 1 (got $rc)" test "$rc" = 1
    check "[$name] program not started" test ! -e "$log/started"
    check "[$name] one line on standard error" test "$(wc -l <"$log/err")" = 1
    check "[$name] naming the reason: $(cat "$log/err")" grep -q "^velmora: .*$expect" "$log/err"
    check "[$name] the same text as a notification" cmp -s "$log/err" "$log/notices"
    check "[$name] nothing changed" test "$(cd "$xdg" && find . -printf '%p %m %l\n' | sort)" = "$before"
  fi
done
exit $fail
