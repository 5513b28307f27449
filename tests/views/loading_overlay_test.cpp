// SPDX-License-Identifier: GPL-3.0-or-later
// The loading overlay: its rounded panel, the bouncing block of its bar, and
// showing and hiding it over the window.
#include "views/loading_overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "tests/common/test_util.h"

namespace velmora {
namespace {

using test::pump_until;

// Checks the loading overlay from its plain shape functions up to pixels grabbed from a live
// widget. The two shape tests need no window and compare computed items and block positions with
// exact numbers. The fixture tests build a LoadingOverlay over a canvas in a window that is
// already shown, then follow it through showing, resizing, hiding and showing again, or read its
// painted colours.
TEST(LoadingOverlayShape, RoundedBackgroundItems) {
    using K = CanvasItem::Kind;
    // Radius 14 makes each corner slice 28 wide, so the right ones start at 240 - 28 = 212 and the
    // lower ones at 95 - 28 = 67. The two rectangles form a cross, each inset by 14 on one axis.
    const std::vector<CanvasItem> expected = {
        {K::PieSlice, 0, 0, 28, 28, 90, 90, "#363636", "bg"},
        {K::PieSlice, 212, 0, 240, 28, 0, 90, "#363636", "bg"},
        {K::PieSlice, 0, 67, 28, 95, 180, 90, "#363636", "bg"},
        {K::PieSlice, 212, 67, 240, 95, 270, 90, "#363636", "bg"},
        {K::Rectangle, 14, 0, 226, 95, 0, 0, "#363636", "bg"},
        {K::Rectangle, 0, 14, 240, 81, 0, 0, "#363636", "bg"},
    };
    EXPECT_EQ(rounded_popup_bg_items(240, 95, 14, "#363636"), expected);

    // Redrawing replaces the "bg" items and keeps the others.
    ShapeCanvas canvas(nullptr, QColor("#2b2b2b"));
    canvas.add_item({K::Rectangle, 1, 1, 2, 2, 0, 0, "#ffffff", "other"});
    create_rounded_popup_bg(canvas, 240, 95, 14);
    create_rounded_popup_bg(canvas, 100, 50);  // defaults: radius 16, "#363636"
    // One foreign item plus six from the second call; had the first call's items stayed, there
    // would be 13.
    ASSERT_EQ(canvas.items().size(), 7u);
    EXPECT_EQ(canvas.items()[0].tag, "other");
    EXPECT_EQ(canvas.items()[1], (CanvasItem{K::PieSlice, 0, 0, 32, 32, 90, 90, "#363636", "bg"}));
    EXPECT_EQ(canvas.items()[6], (CanvasItem{K::Rectangle, 0, 16, 100, 34, 0, 0, "#363636", "bg"}));
}

// The position folds back after 100 steps and repeats every 200, with fractions cut off: 50 * 143
// / 100 = 71.5 gives 71, and 101 mirrors to 99, so 141.57 gives 141. A value of -50 folds to 150
// and so to 71.
TEST(LoadingOverlayShape, IndeterminateBlockBounces) {
    struct Case {
        long long value;
        int x;
    };
    // Trough 178, block 35: travel 143 over 100 steps, then back.
    const std::vector<Case> cases = {{0, 0},    {50, 71}, {100, 143}, {101, 141},
                                     {150, 71}, {200, 0}, {250, 71},  {-50, 71}};
    for (const auto& c : cases)
        EXPECT_EQ(indeterminate_block(c.value, 100, 178, 35), (IndeterminateBlock{c.x, 35})) << c.value;
    // A block wider than its trough shrinks to the trough's 20 pixels, which leaves no travel.
    EXPECT_EQ(indeterminate_block(7, 100, 20, 50), (IndeterminateBlock{0, 20}));
}

class OverlayFixture : public ::testing::Test {
protected:
    QWidget window;
    // Both children belong to the window, which deletes them, so the window has to be declared
    // first.
    QWidget* pane = new QWidget(&window);
    QWidget* canvas = new QWidget(&window);
    void SetUp() override {
        window.resize(800, 600);
        pane->setGeometry(0, 0, 800, 600);
        pane->setCursor(Qt::ArrowCursor);  // a pane with a cursor of its own
        canvas->setFixedSize(240, 95);
        window.show();
    }
};

TEST_F(OverlayFixture, ShowCentresRaisesAndSetsTheBusyCursor) {
    LoadingOverlay overlay(canvas);
    EXPECT_FALSE(canvas->isVisible());
    overlay.show_loading_overlay();
    EXPECT_TRUE(canvas->isVisible());
    // Centred in 800 x 600: (800 - 240) / 2 = 280, and (600 - 95) / 2 = 252.5 goes up to 253.
    EXPECT_EQ(canvas->geometry(), QRect(280, 253, 240, 95));
    // The topmost widget at the middle may be the canvas or a child lying on it; either proves
    // that the pane is underneath.
    EXPECT_EQ(window.childAt(400, 300) == canvas || canvas->isAncestorOf(window.childAt(400, 300)), true);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(pane->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);  // input elsewhere is not blocked
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QLabel* lbl = overlay.loading_lbl();
    EXPECT_EQ(lbl->text().toStdString(), "読み込み中...");
    EXPECT_TRUE(lbl->font().bold());
    EXPECT_EQ(lbl->font().pointSize(), 10);
    EXPECT_LE(std::abs(lbl->geometry().center().x() - 120), 1);
    EXPECT_LE(std::abs(lbl->geometry().center().y() - 24), 1);
    IndeterminateBar* bar = overlay.loading_progress();
    EXPECT_EQ(bar->width(), 180);
    EXPECT_LE(std::abs(bar->geometry().center().x() - 120), 1);
    EXPECT_LE(std::abs(bar->geometry().center().y() - 62), 1);
    ASSERT_TRUE(bar->is_running());
    ASSERT_TRUE(pump_until([&] { return bar->value() >= 3; }, 2000));

    // Showing again changes nothing (the animation goes on where it was).
    const long long v = bar->value();
    overlay.show_loading_overlay();
    // A restarted animation would fall below v, which is at least 3 here.
    EXPECT_GE(bar->value(), v);

    window.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->geometry(), QRect(380, 303, 240, 95));

    overlay.hide_loading_overlay();
    EXPECT_FALSE(canvas->isVisible());
    EXPECT_FALSE(bar->is_running());
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(pane->cursor().shape(), Qt::ArrowCursor);
    overlay.show_loading_overlay();  // can be shown again
    EXPECT_TRUE(canvas->isVisible());
}

TEST_F(OverlayFixture, PaintsRoundedPanelLabelAndOrangeBar) {
    LoadingOverlay overlay(canvas);
    overlay.show_loading_overlay();
    // A moving block would make the colour checks along the bar depend on timing.
    overlay.loading_progress()->stop();  // block at the left end
    const QImage img = canvas->grab().toImage();
    ASSERT_EQ(img.size(), QSize(240, 95));
    auto at = [&](int x, int y) { return img.pixelColor(x, y).name().toStdString(); };
    EXPECT_EQ(at(0, 0), "#2b2b2b");  // corner outside the rounding
    EXPECT_EQ(at(239, 94), "#2b2b2b");
    EXPECT_EQ(at(14, 2), "#363636");    // edge of the cross
    EXPECT_EQ(at(120, 45), "#363636");  // between label and bar
    EXPECT_EQ(at(5, 47), "#363636");
    const QRect bar = overlay.loading_progress()->geometry();
    EXPECT_EQ(at(bar.left(), bar.center().y()), "#383838");       // border
    EXPECT_EQ(at(bar.left() + 5, bar.center().y()), "#ff7200");   // block
    EXPECT_EQ(at(bar.right() - 5, bar.center().y()), "#383838");  // trough
    // Glyph edges are blended, so one light pixel anywhere in the label is enough; the flag also
    // ends both loops.
    bool white = false;
    const QRect lbl = overlay.loading_lbl()->geometry();
    for (int x = lbl.left(); x <= lbl.right() && !white; ++x)
        for (int y = lbl.top(); y <= lbl.bottom() && !white; ++y)
            white = img.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);  // the label's text is drawn
    EXPECT_EQ(at(lbl.left(), lbl.top()), "#363636");
}

}  // namespace
}  // namespace velmora
