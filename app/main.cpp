// SPDX-License-Identifier: GPL-3.0-or-later
#include <malloc.h>

#include "app/quit_signals.h"
#include "app/velmora_app.h"

int main(int argc, char** argv) {
    // First of all: a quit signal ends even a start that is stuck somewhere.
    velmora::QuitSignals::install();
    // Fixed allocator thresholds: by default each large free raises them, and
    // then every helper thread's arena keeps up to 64 MB of freed memory at
    // its top, which malloc_trim does not hand back (25 MB at 100,000 songs).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    velmora::run_velmora(argc, argv);
}
