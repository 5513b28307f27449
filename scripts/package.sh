#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package dist/velmora_<version>_<arch>.deb (Release build in
# build-package/), checks its contents with dpkg-deb and runs lintian on it
# (fails on any error or warning). VELMORA_MAINTAINER="Name <address>" and
# VELMORA_HOMEPAGE set the package's maintainer and homepage. Install it with
#   sudo apt install ./dist/velmora_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run package
opts=()
[ -n "${VELMORA_MAINTAINER:-}" ] && opts+=("-DVELMORA_MAINTAINER=$VELMORA_MAINTAINER")
[ -n "${VELMORA_HOMEPAGE:-}" ] && opts+=("-DVELMORA_HOMEPAGE=$VELMORA_HOMEPAGE")
cmake -S "$root" -B "$root/build-package" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF \
  ${opts[@]+"${opts[@]}"} >/dev/null
cmake --build "$root/build-package" -j"${JOBS:-$(nproc)}"
rm -rf "$root/dist"
cpack --config "$root/build-package/CPackConfig.cmake" -B "$root/dist" >/dev/null
rm -rf "$root/dist/_CPack_Packages"
deb=$(ls "$root"/dist/velmora_*.deb)
bash "$root/tests/packaging/check_deb.sh" "$deb"
# Debian's checks at their default level: no error, no warning.
lintian_out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges') || true
echo "lintian: ${lintian_out:-no tags}"
if grep -Eq '^(E|W): ' <<<"$lintian_out"; then
  echo "FAIL: lintian reports errors or warnings" >&2
  exit 1
fi
echo "built $deb"
