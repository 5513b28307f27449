// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for a screen of the device pixel ratio VELMORA_TEST_PIXEL_RATIO:
// the scale factor has to be set before the application exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", VELMORA_TEST_PIXEL_RATIO, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
