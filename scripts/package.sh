#!/usr/bin/env bash
# Builds the Debian package dist/velmora_<version>_<arch>.deb (Release build in
# build-package/) and checks its contents with dpkg-deb. Install it with
#   sudo apt install ./dist/velmora_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run package
cmake -S "$root" -B "$root/build-package" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-package" -j"${JOBS:-$(nproc)}"
rm -rf "$root/dist"
cpack --config "$root/build-package/CPackConfig.cmake" -B "$root/dist" >/dev/null
rm -rf "$root/dist/_CPack_Packages"
deb=$(ls "$root"/dist/velmora_*.deb)
bash "$root/tests/packaging/check_deb.sh" "$deb"
echo "built $deb"
