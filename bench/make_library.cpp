// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmark's music folder (bench/library_corpus.h) of a given
// size, for the end-to-end timing: make_library DIR FILES
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "bench/library_corpus.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR FILES\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);  // the cover painter needs fonts and a platform
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n <= 0) return 2;
    return velmora::bench::make_library_corpus(argv[1], static_cast<std::size_t>(n)) ? 0 : 1;
}
