// SPDX-License-Identifier: GPL-3.0-or-later
// How the value menu and the selected list row look, read from rendered
// pixels. (The menu buttons after their menu closes depend on the pointer
// grab of a real display: tests/e2e/run_e2e_look.sh covers them.)
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStyleFactory>
#include <map>

#include "tests/common/fake_playback.h"
#include "tests/views/views_test_util.h"
#include "views/song_list.h"
#include "views/toolbar_popup_list.h"

namespace velmora {
namespace {

// The program draws with Fusion; so do these tests.
void use_program_style() {
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
}

struct Colours {
    std::map<QRgb, int> count;
    int bluish = 0;  // blue clearly above red: a tinted focus or selection box
    QRgb dominant() const {
        QRgb best = 0;
        int n = -1;
        for (auto [c, k] : count)
            if (k > n) best = c, n = k;
        return best;
    }
};

Colours colours_in(const QImage& img, const QRect& r) {
    Colours out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y) | 0xff000000u;
            ++out.count[c];
            if (qBlue(c) - qRed(c) > 8) ++out.bluish;
        }
    return out;
}

QImage render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The value menu opens with no entry lit and no focus box; the entry under
// the pointer alone takes the highlight.
TEST(PopupList, OnlyTheEntryUnderThePointerIsLit) {
    use_program_style();
    QWidget window;
    PopupList menu(&window, "#ff7200");
    menu.set_entries({"すべて", "Jazz", "Rock"});
    menu.popup(QPoint(50, 60));
    QApplication::processEvents();
    ASSERT_TRUE(menu.isVisible());
    QListView* v = menu.list_view();
    ASSERT_TRUE(v->hasFocus() || v->viewport()->hasFocus() || QApplication::focusWidget() == v);
    auto entry = [&](int i) { return v->visualRect(v->model()->index(i, 0)); };

    QImage img = render(v->viewport());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Colours c = colours_in(img, entry(i));
        EXPECT_EQ(c.dominant(), QColor("#2b2b2b").rgb());
        EXPECT_EQ(c.bluish, 0);
        EXPECT_EQ(c.count.count(QColor("#ff7200").rgb()), 0u);
    }

    // The pointer moves onto "Jazz".
    QMouseEvent move(QEvent::MouseMove, QPointF(entry(1).center()),
                     v->viewport()->mapToGlobal(QPointF(entry(1).center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &move);
    QApplication::processEvents();
    img = render(v->viewport());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Colours c = colours_in(img, entry(i));
        EXPECT_EQ(c.dominant(), QColor(i == 1 ? "#ff7200" : "#2b2b2b").rgb());
        EXPECT_EQ(c.bluish, 0);
    }
    // Off the entries nothing stays lit.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(v->viewport(), &leave);
    QApplication::processEvents();
    EXPECT_EQ(colours_in(render(v->viewport()), entry(1)).dominant(), QColor("#2b2b2b").rgb());
    menu.hide();
}

// The selected row is one flat colour across the whole list, the art column
// and the space right of the last column included; its thumbnail is drawn
// exactly as on an unselected row.
TEST(SongList, SelectedRowIsFlatAcrossTheListAndKeepsItsThumbnail) {
    use_program_style();
    test::LibraryFixture lib;
    lib.add({test::record("/m/1.mp3", "one"), test::record("/m/2.mp3", "two"),
             test::record("/m/3.mp3", "three")});
    FilterSort filter{lib.library};
    TreePhotoCache cache;
    test::FakeThumbnailSource source;
    ThumbnailProvider thumbs{cache, source.io()};
    test::PickedSongs picks;
    SongList list{nullptr,        filter, thumbs, [](const std::string&) { return std::nullopt; },
                  ColumnWidths{}, picks};
    list.resize(1300, 500);
    list.show();
    list.apply_filter_and_sort();
    list.setFocus();
    QApplication::processEvents();
    list.selectionModel()->select(list.list_model().index(1, COL_TRACK),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.selectionModel()->setCurrentIndex(list.list_model().index(1, COL_TRACK),
                                           QItemSelectionModel::NoUpdate);
    QApplication::processEvents();

    const QImage img = render(list.viewport());
    const QRect r1 = list.visualRect(list.list_model().index(1, COL_TRACK));
    const QRect r2 = list.visualRect(list.list_model().index(2, COL_TRACK));
    ASSERT_EQ(r1.height(), 90);
    const int w = list.viewport()->width();
    const int last_column_end =
        list.header()->sectionViewportPosition(COL_GENRE) + list.header()->sectionSize(COL_GENRE);
    ASSERT_LT(last_column_end, w - 100);  // there is space right of the columns

    const QColor selected("#005fb8");
    for (int y : {r1.top() + 1, r1.top() + 5, r1.bottom() - 5, r1.bottom() - 1}) {
        SCOPED_TRACE(y);
        const Colours c = colours_in(img, QRect(0, y, w, 1));
        EXPECT_EQ(c.count.size(), 1u);
        EXPECT_EQ(c.dominant(), selected.rgb());
    }
    // Either side of the thumbnail in the art column.
    const int mid = r1.center().y();
    EXPECT_EQ(colours_in(img, QRect(0, mid, 10, 1)).count, (std::map<QRgb, int>{{selected.rgb(), 10}}));
    EXPECT_EQ(colours_in(img, QRect(80, mid, 10, 1)).count, (std::map<QRgb, int>{{selected.rgb(), 10}}));
    EXPECT_EQ(colours_in(img, QRect(last_column_end, mid, w - last_column_end, 1)).count.size(), 1u);

    // The thumbnail's fully opaque pixels match the unselected row's.
    int opaque = 0, differ = 0;
    for (int dy = 0; dy < 70; ++dy)
        for (int dx = 0; dx < 70; ++dx) {
            const QRgb plain = img.pixel(10 + dx, r2.top() + 10 + dy);
            if (plain != QColor(Qt::red).rgb()) continue;
            ++opaque;
            if (img.pixel(10 + dx, r1.top() + 10 + dy) != plain) ++differ;
        }
    EXPECT_GT(opaque, 4000);
    EXPECT_EQ(differ, 0);
    // The unselected rows keep the list's background.
    EXPECT_EQ(colours_in(img, QRect(0, r2.top() + 1, w, 1)).count.size(), 1u);
    EXPECT_EQ(QColor(img.pixel(w - 5, r2.top() + 1)), QColor("#1e1e1e"));
}

}  // namespace
}  // namespace velmora
