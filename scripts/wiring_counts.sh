#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# How the parts of a source tree are connected, counted with grep and awk:
#   scripts/wiring_counts.sh [TREE]      (TREE defaults to the current folder)
# Production code is every .cpp and .h outside tests/, bench/, fuzz/ and build
# folders; the composer is app/velmora_app.cpp and app/desktop_wiring.cpp.
set -eu

tree=${1:-.}
cd "$tree"

production=$(find . \( -path ./tests -o -path ./bench -o -path ./fuzz -o -path './build*' -o -path ./.git \) \
    -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
composer=""
for f in app/velmora_app.cpp app/desktop_wiring.cpp; do
    [ -f "$f" ] && composer="$composer $f"
done

# Lines that name std::function.
mentions=$(cat $production | grep -c 'std::function' || true)
# `using Name = std::function<...>;`
aliases=$(cat $production | grep -cE 'using +[A-Za-z_][A-Za-z_0-9]* *= *std::function' || true)
# An indented declaration of a std::function member (or field), with or
# without a default.
members=$(cat $production | grep -cE '^[[:space:]]+(const )?std::function<.*> +[A-Za-z_][A-Za-z_0-9]*( *=.*| *\{.*\})?;' || true)
# A capture list that names `this`: [this], [this, x], [x, this].
lambdas_this() { cat "$@" | grep -oE '\[[^]]*\bthis\b[^]]*\]' | wc -l; }
this_production=$(lambdas_this $production)
this_composer=$(lambdas_this $composer)
composer_lines=$(cat $composer | wc -l)

# A function body starts on a line at the left margin ending in "{" (not a
# namespace, class, struct, enum or union) and ends at the next "}" there.
longest=$(awk '
    /^[A-Za-z_].*\{$/ && !/^(namespace|class|struct|enum|union|extern)/ {
        start = FNR; name = $0; sub(/\(.*/, "", name); sub(/.* /, "", name); next
    }
    /^\}/ && start {
        n = FNR - start + 1
        if (n > best) { best = n; best_name = name; best_file = FILENAME }
        start = 0
    }
    END { printf "%d lines: %s (%s)\n", best, best_name, best_file }
' $composer)

echo "tree: $(pwd)"
echo "std::function lines in production code: $mentions"
echo "std::function members + aliases: $((members + aliases)) ($members members, $aliases aliases)"
echo "lambdas capturing this, production code: $this_production"
echo "lambdas capturing this, composer: $this_composer"
echo "composer lines:$composer_lines (${composer# })"
echo "longest composer function: $longest"
