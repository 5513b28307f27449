// SPDX-License-Identifier: GPL-3.0-or-later
// A widget's plain background: the colours it is given fill it, the text
// colour only when given, and nothing else of its palette changes.
#include "ui/background.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>
#include <optional>

namespace velmora {
namespace {

// Checks set_background through the widget's palette and auto-fill flag, then through rendered
// pixels. One test gives a fresh child widget three colour choices and compares the untouched
// palette roles with a copy taken beforehand. The other follows inheritance: a child takes its
// parent's colours, then replaces one without changing the parent.
TEST(Background, FillsTheWidgetAndSetsOnlyTheColoursGiven) {
    struct Case {
        const char* colour;
        std::optional<const char*> text;
    };
    for (const Case& c :
         {Case{"#1e1e1e", std::nullopt}, Case{"#363636", "#ffffff"}, Case{"#212121", "#aaaaaa"}}) {
        QWidget parent;
        auto* w = new QWidget(&parent);
        const QPalette before = w->palette();
        if (c.text)
            set_background(w, c.colour, *c.text);
        else
            set_background(w, c.colour);
        EXPECT_TRUE(w->autoFillBackground()) << c.colour;
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(c.colour));
        EXPECT_EQ(w->palette().color(QPalette::WindowText),
                  c.text ? QColor(*c.text) : before.color(QPalette::WindowText))
            << c.colour;
        EXPECT_EQ(w->palette().color(QPalette::Base), before.color(QPalette::Base)) << c.colour;
        EXPECT_EQ(w->palette().color(QPalette::Highlight), before.color(QPalette::Highlight)) << c.colour;

        // Its own pixels, not the parent's.
        parent.resize(40, 30);
        // The child covers x 10 to 29 and y 5 to 24, so (20, 15) lies well inside it and (2, 2)
        // shows the parent alone.
        w->setGeometry(10, 5, 20, 20);
        const QImage img = parent.grab().toImage();
        EXPECT_EQ(img.pixelColor(20, 15), QColor(c.colour)) << c.colour;
        EXPECT_NE(img.pixelColor(2, 2), QColor(c.colour)) << c.colour;
    }
}

TEST(Background, ChildrenTakeTheColourUnlessTheyFillThemselves) {
    QWidget parent;
    set_background(&parent, "#2b2b2b", "#ffffff");
    auto* child = new QWidget(&parent);
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor("#2b2b2b"));
    // The palette is inherited but the fill flag is not: an unfilled child simply lets the
    // parent's painted colour show through.
    EXPECT_FALSE(child->autoFillBackground());
    set_background(child, "#ff7200");
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor("#ff7200"));
    // The call without a text colour must leave the inherited white in place.
    EXPECT_EQ(child->palette().color(QPalette::WindowText), QColor("#ffffff"));
    EXPECT_EQ(parent.palette().color(QPalette::Window), QColor("#2b2b2b"));
}

}  // namespace
}  // namespace velmora
