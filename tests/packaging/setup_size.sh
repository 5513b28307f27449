#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How many Debian packages each set-up would install on a bare Debian 12 (a
# system holding only its "required" and "important" packages), by asking apt
# to simulate the install against such a package status. Nothing is installed.
#   setup_size.sh [velmora_*.deb | list.txt]...
# A .deb: what installing it pulls in; a .txt: a package list (one a line,
# # comments), e.g. an older scripts/packages.txt from git.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/velmora-size.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
python3 - /var/lib/dpkg/status "$tmp/status" <<'PY'
import re, sys
stanzas = {}
for stanza in open(sys.argv[1], encoding="utf-8").read().split("\n\n"):
    fields = {}
    for line in stanza.splitlines():
        if ": " in line and not line.startswith(" "):
            k, v = line.split(": ", 1)
            fields[k] = v
    if "Package" in fields and "install ok installed" in fields.get("Status", ""):
        stanzas[fields["Package"].split(":")[0]] = (stanza, fields)
# The base system: "required" and "important" packages and what they depend on.
todo = [p for p, (_, f) in stanzas.items() if f.get("Priority") in ("required", "important")]
keep = set()
while todo:
    p = todo.pop()
    if p in keep or p not in stanzas:
        continue
    keep.add(p)
    f = stanzas[p][1]
    for dep in ", ".join(f.get(k, "") for k in ("Depends", "Pre-Depends")).split(","):
        names = [re.sub(r"[ (:].*", "", alt.strip()) for alt in dep.split("|") if alt.strip()]
        chosen = next((n for n in names if n in stanzas), None)
        if chosen:
            todo.append(chosen)
open(sys.argv[2], "w", encoding="utf-8").write("\n\n".join(stanzas[p][0] for p in sorted(keep)) + "\n\n")
print(f"base system: {len(keep)} packages", file=sys.stderr)
PY
count() {  # count <label> <packages...>
  local n size
  out=$(apt-get -s -o Dir::State::status="$tmp/status" install --no-install-recommends "${@:2}" 2>&1) ||
    { echo "$1: apt cannot plan the install:"; tail -5 <<<"$out"; return 1; }
  n=$(grep -c '^Inst ' <<<"$out" || true)
  size=$(grep '^Inst ' <<<"$out" | awk '{print $2}' | xargs apt-cache show --no-all-versions 2>/dev/null |
    awk '/^Installed-Size:/ {s += $2} END {printf "%.0f", s / 1024}')
  printf '%-28s %4d packages, %5d MB installed\n' "$1" "$n" "$size"
}
mapfile -t all < <(bash "$root/scripts/setup.sh" --list build run tests bench fuzz package)
mapfile -t build_run < <(bash "$root/scripts/setup.sh" --list build run)
mapfile -t with_tests < <(bash "$root/scripts/setup.sh" --list build run tests)
count "every group" "${all[@]}"
count "build run (scripts/run.sh)" "${build_run[@]}"
count "build run tests (test.sh)" "${with_tests[@]}"
for extra in "$@"; do
  case $extra in
    *.deb) count "the package $(basename "$extra")" "$(realpath "$extra")" ;;
    *) mapfile -t listed < <(grep -v '^\s*\(#\|\[\|$\)' "$extra")
       count "list $(basename "$extra")" "${listed[@]}" ;;
  esac
done
