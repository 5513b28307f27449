// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quit_signals.h"
#include "app/velmora_app.h"

int main(int argc, char** argv) {
    // First of all: a quit signal ends even a start that is stuck somewhere.
    velmora::QuitSignals::install();
    velmora::run_velmora(argc, argv);
}
