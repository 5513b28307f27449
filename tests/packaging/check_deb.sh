#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a built Debian package with dpkg-deb: check_deb.sh <velmora_*.deb>.
# Its control fields (name, run-time dependencies), its file list, and the
# unpacked tree as check_tree.sh checks an installed one.
set -uo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
tmp=$(mktemp -d /tmp/velmora-deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

check "package name" test "$(dpkg-deb -f "$deb" Package)" = velmora
check "architecture" test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries the program links, found by dpkg-shlibdeps, and the fonts of
# its labels, which nothing links.
for d in libqt6widgets6 libqt6dbus6 libsdl2-mixer-2.0-0 libtag1v5 libsqlite3-0 libicu72 libavformat59 fonts-noto-cjk \
  qt6-translations-l10n; do
  check "depends on $d" grep -Eq "(^|, )$d( |,|$)" <<<"$depends"
done
dpkg-deb -I "$deb" >"$tmp/info" && check "control archive readable" true || check "control archive readable" false

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$tmp/files"
expected=(/usr/bin/velmora /usr/lib/velmora/velmora /usr/lib/velmora/velmora-notice /usr/share/velmora/velmora.ico
  /usr/share/applications/velmora.desktop /usr/share/metainfo/org.velmora.Velmora.metainfo.xml
  /usr/share/man/man1/velmora.1.gz /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.gz)
for n in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${n}x${n}/apps/velmora.png"); done
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
check "exactly the expected files" diff -u "$tmp/expected" "$tmp/files"

dpkg-deb -x "$deb" "$tmp/root"
bash "$here/check_tree.sh" "$tmp/root/usr" || fail=1
# The program as packaged finds every library it links on this system.
check "no missing shared library" bash -c "! ldd '$tmp/root/usr/lib/velmora/velmora' | grep -q 'not found'"
exit $fail
