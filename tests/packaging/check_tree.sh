#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks an installed tree: check_tree.sh <prefix directory>. Every file a
# desktop needs is there, the desktop entry and the AppStream file validate,
# and each theme icon is a PNG of its folder's size. Prints ok/FAIL lines;
# exits non-zero on any failure.
set -uo pipefail
p=$1
fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

check "launcher is executable" test -x "$p/bin/velmora"
check "program is executable" test -x "$p/lib/velmora/velmora"
check "program is an ELF executable" bash -c "head -c4 '$p/lib/velmora/velmora' | grep -q ELF"
check "notice helper is executable" test -x "$p/lib/velmora/velmora-notice"
check "window icon for the data folder" cmp -s "$p/share/velmora/velmora.ico" "$(dirname "$0")/../../assets/velmora.ico"
desktop=$p/share/applications/velmora.desktop
check "desktop entry validates" desktop-file-validate "$desktop"
# A key of the main group (the desktop actions' groups follow it).
entry() { sed -n "/^\[Desktop Action/q; s/^$1=//p" "$desktop"; }
check "desktop entry name" test "$(entry Name)" = Velmora
check "desktop entry icon" test "$(entry Icon)" = velmora
check "desktop entry runs the launcher with the files given" test "$(entry Exec)" = "velmora %U"
for a in play-pause next previous; do
  check "desktop action $a reaches the running player" grep -qx "Exec=velmora --$a" "$desktop"
done
check "manual page" bash -c "gzip -dc '$p/share/man/man1/velmora.1.gz' | grep -q '^\.TH VELMORA 1'"
check "machine-readable copyright" grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$p/share/doc/velmora/copyright"
check "desktop entry categories" test "$(entry Categories)" = "AudioVideo;Audio;Player;"
mimes=$(entry MimeType)
for m in audio/mpeg audio/flac audio/mp4 audio/wav audio/ogg; do
  check "desktop entry opens $m" grep -q "\(^\|;\)$m;" <<<"$mimes"
done
meta=$p/share/metainfo/org.velmora.Velmora.metainfo.xml
check "metainfo validates" appstreamcli validate --no-net "$meta"
check "metainfo names the licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta"
check "metainfo names the homepage" grep -q '<url type="homepage">' "$meta"
check "metainfo release date from the changelog" grep -q '<release version="1.0.0" date="2026-12-21"/>' "$meta"
check "metainfo launches the desktop entry" grep -q '<launchable type="desktop-id">velmora.desktop</launchable>' "$meta"
for n in 16 22 24 32 48 64 128 256; do
  png=$p/share/icons/hicolor/${n}x${n}/apps/velmora.png
  size=$(python3 - "$png" <<'PY' 2>/dev/null
import struct, sys
b = open(sys.argv[1], "rb").read(24)
assert b[:8] == b"\x89PNG\r\n\x1a\n" and b[12:16] == b"IHDR"
w, h = struct.unpack(">II", b[16:24])
print(f"{w}x{h}")
PY
)
  check "icon ${n}x${n} (got ${size:-none})" test "$size" = "${n}x${n}"
done
exit $fail
