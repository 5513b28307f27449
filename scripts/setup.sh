#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages of the given groups of scripts/packages.txt
# that are missing:
#   setup.sh [group...]       groups: build run tests bench fuzz package
#                             (default: build run, enough to build and play)
#   setup.sh --list [group...] prints the packages of the groups and stops
# Idempotent: when everything is present it only checks and returns. Not
# root: uses sudo if there is one, otherwise prints the command to run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list_only=no
if [ "${1:-}" = --list ]; then list_only=yes; shift; fi
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build run)

known=$(sed -n 's/^\[\(.*\)\]\s*$/\1/p' "$here/packages.txt")
pkgs=()
for g in "${groups[@]}"; do
  if ! grep -qx "$g" <<<"$known"; then
    echo "setup.sh: unknown group \"$g\" (groups: $(echo $known))" >&2
    exit 2
  fi
  mapfile -t -O ${#pkgs[@]} pkgs < <(awk -v g="[$g]" '
    /^\[/ { on = ($0 == g); next }
    on && !/^[ \t]*(#|$)/ { print $1 }' "$here/packages.txt")
done
# Each package once, in the order first named.
mapfile -t pkgs < <(printf '%s\n' "${pkgs[@]}" | awk '!seen[$0]++')
if [ $list_only = yes ]; then printf '%s\n' "${pkgs[@]}"; exit 0; fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_cmd=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: missing packages and neither root nor sudo; as root run: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${install_cmd[@]}"
