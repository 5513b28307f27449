// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-notice <text>: the launcher's way to show why it did not start the
// player as a desktop notification, like the player's own start failures.
// Exits 0 when a notification server took it.
#include <QCoreApplication>

#include "desktop/start_notice.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QCoreApplication app(argc, argv);
    return velmora::show_start_notice("Music Player Velmora", QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
