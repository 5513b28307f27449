// SPDX-License-Identifier: GPL-3.0-or-later
// The main window fits the screen's available area.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/main_window.h"

using namespace velmora;

TEST(FitWindowGeometry, Table) {
    const QRect avail(0, 0, 1600, 1000);  // a 1600x1000 screen without panels
    // Ends at the same bottom edge as the full screen, 30 + 970 = 1000, and only the top moves
    // down.
    const QRect panel(0, 30, 1600, 970);  // a 30-pixel panel at the top
    // Left, top, right, bottom: the frame takes 1 + 1 = 2 pixels of width and 25 + 1 = 26 of
    // height.
    const QMargins frame(1, 25, 1, 1);
    struct Case {
        const char* name;
        Geometry g;
        QRect area;
        QMargins margins;
        FittedGeometry expected;
    };
    // The fitted size leaves out the frame, while the position is that of the framed window. On
    // the full area that gives at most 1600 - 2 = 1598 by 1000 - 26 = 974, and 970 - 26 = 944
    // below the panel. A window that is too far right and down moves back just enough: x = 1600 -
    // 1200 - 2 = 398 and y = 1000 - 800 - 26 = 174. Without a frame the same sum gives 400 and
    // 200.
    const std::vector<Case> cases = {
        {"default size larger than the screen", {1920, 1080}, avail, {}, {QSize(1600, 1000), QPoint(0, 0)}},
        {"with the frame", {1920, 1080}, avail, frame, {QSize(1598, 974), QPoint(0, 0)}},
        {"below a panel", {1920, 1080}, panel, frame, {QSize(1598, 944), QPoint(0, 30)}},
        {"fits, no position: the window manager places it",
         {1200, 800},
         avail,
         frame,
         {QSize(1200, 800), {}}},
        {"fits at its place", {1200, 800, true, 100, 50}, avail, frame, {QSize(1200, 800), QPoint(100, 50)}},
        {"off the right and bottom edges",
         {1200, 800, true, 900, 600},
         avail,
         frame,
         {QSize(1200, 800), QPoint(398, 174)}},
        {"off the left and top edges",
         {1200, 800, true, -300, -40},
         panel,
         frame,
         {QSize(1200, 800), QPoint(0, 30)}},
        {"on a screen that is gone",
         {1200, 800, true, 3000, 2000},
         avail,
         {},
         {QSize(1200, 800), QPoint(400, 200)}},
        {"too wide only", {2000, 600, true, 10, 10}, avail, {}, {QSize(1600, 600), QPoint(0, 10)}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_window_geometry(c.g, c.area, c.margins), c.expected) << c.name;
}

TEST(MainWindowGeometry, TheDefaultGeometryFitsTheScreen) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // On a wider screen the width check below would hold even if nothing were fitted.
    ASSERT_LT(avail.width(), 1920);  // the test screen is smaller than the default size
    MainWindow w;
    w.apply_geometry("1920x1080");
    EXPECT_LE(w.width(), avail.width());
    EXPECT_LE(w.height(), avail.height());
    // A saved place far outside comes back inside.
    w.apply_geometry("400x300+5000+4000");
    // The size fits already, so only the position may change.
    EXPECT_EQ(w.size(), QSize(400, 300));
    EXPECT_TRUE(avail.contains(QRect(w.pos(), w.size()))) << w.x() << "," << w.y();
}

TEST(MainWindowGeometry, AMaximisedWindowSavesItsNormalGeometry) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow w;
    w.apply_geometry("600x400+30+20");
    w.show();
    // Taken from the shown window instead of being written out, because the window manager may
    // have moved it; only the size is compared with a fixed text.
    const std::string normal = w.geometry_text();
    EXPECT_EQ(normal.substr(0, 7), "600x400");
    w.showMaximized();
    // The new size may arrive some events later, so this waits for it, but for no more than 50
    // rounds.
    for (int i = 0; i < 50 && w.size() == QSize(600, 400); ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    // If the maximised size equalled the normal one, the next check could not tell which of the
    // two was saved.
    ASSERT_NE(w.size(), QSize(600, 400)) << "maximised to " << avail.width() << "x" << avail.height();
    EXPECT_EQ(w.geometry_text(), normal);
    w.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(600, 400));
}
