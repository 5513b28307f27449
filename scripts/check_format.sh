#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails, naming each file, when a tracked C++ file differs from what
# clang-format makes of it with the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 2; }
files=()
listing=$(git ls-files -- '*.cpp' '*.h')  # fails outside a git checkout
mapfile -t files <<<"$listing"
[[ -n "${files[0]:-}" ]] || { echo "check_format: no tracked C++ files found" >&2; exit 2; }
differ=()
for file in "${files[@]}"; do
    clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if ((${#differ[@]})); then
    echo "check_format: ${#differ[@]} file(s) differ from .clang-format (run clang-format -i on them):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
fi
echo "check_format: all files formatted"
