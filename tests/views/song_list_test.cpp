// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/song_list.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <chrono>
#include <cstdio>

#include "tests/common/fake_playback.h"
#include "tests/views/views_test_util.h"

namespace velmora {
namespace {

using test::LibraryFixture;
using test::record;

// Tests the song list widget over an in-memory library with fake thumbnails and a recorder of
// played rows. ListFixture wires these together; a test adds records, shows the list if it needs
// geometry or mouse input, and calls apply_filter_and_sort to fill the rows. From there the tests
// read the model, send mouse and wheel events, or count thumbnail lookups. Previews and part of
// the thumbnail work run from the event loop, so checks made before and after processEvents mean
// different things.
std::string path_of(int i) {
    char buf[32];
    // Zero padding keeps text order equal to number order for indices up to 99999, and the 16
    // characters fit the buffer with room to spare.
    std::snprintf(buf, sizeof buf, "/music/%05d.mp3", i);
    return buf;
}

// A library, the state, a fake thumbnail source and the list over them.
struct ListFixture {
    LibraryFixture lib;
    FilterSort filter{lib.library};
    TreePhotoCache cache;
    test::FakeThumbnailSource source;
    ThumbnailProvider thumbs{cache, source.io()};
    int cover_reads = 0;
    test::PickedSongs picks;
    SongList list{nullptr,
                  filter,
                  thumbs,
                  [this](const std::string& p) -> std::optional<std::string> {
                      ++cover_reads;
                      return "cover of " + p;
                  },
                  ColumnWidths{{"title", 300}, {"genre", 77}, {"bogus", 5}},
                  picks};

    // Titles count down while paths count up: for n = 3 the paths 0, 1, 2 get t3, t2, t1. With up
    // to nine songs, sorting by title therefore reverses the path order.
    void add_numbered(int n) {
        std::vector<SongRecord> recs;
        for (int i = 0; i < n; ++i) recs.push_back(record(path_of(i), "t" + std::to_string(n - i)));
        lib.add(recs);
    }
    // The event loop runs once so that layout and geometry are in place before a test computes
    // click positions or visible rows.
    void show(int w = 1000, int h = 1000) {
        list.resize(w, h);
        list.show();
        QApplication::processEvents();
    }
    // Heading clicks must go to the header's viewport, since that is the widget which receives
    // mouse events in a Qt scroll area.
    QWidget* heading_row() { return list.header()->viewport(); }
    // The rows that hold a thumbnail.
    std::vector<int> rows_with_images() {
        std::vector<int> out;
        for (int r = 0; r < list.list_model().row_count(); ++r)
            if (!list.list_model().thumbnail(r).isNull()) out.push_back(r);
        return out;
    }
    // The rows the viewport shows, wholly or in part.
    std::vector<int> rows_on_screen() {
        // Goes by geometry rather than by the scroll bar, so a row cut off at the bottom edge
        // counts too.
        std::vector<int> out;
        for (int r = 0; r < list.list_model().row_count(); ++r)
            if (list.viewport()->rect().intersects(list.visualRect(list.list_model().index(r, COL_TITLE))))
                out.push_back(r);
        return out;
    }
    // Runs the event loop until the window's thumbnails stop arriving.
    void settle_thumbnails() {
        // Starting at -1 forces a first round. Each round runs the event loop five times, and the
        // loop ends once a whole round brings no new lookup. Rows served from the cache do not
        // move this counter.
        for (int calls = -1; calls != source.s5_calls;) {
            calls = source.s5_calls;
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
        }
    }
    // One column's texts from the top row down, by column key.
    std::vector<std::string> column(std::string_view key) {
        std::vector<std::string> out;
        for (int r = 0; r < list.list_model().row_count(); ++r)
            out.push_back(list.list_model().row_values(r).value(key));
        return out;
    }
    std::vector<QString> headings() {
        // Covers the visible columns from art to genre, so index 1 is the track heading.
        std::vector<QString> out;
        for (int c = COL_ART; c <= COL_GENRE; ++c) out.push_back(list.list_model().heading(c));
        return out;
    }
};

TEST(SongList, RowsCarryTheSixValues) {
    ListFixture f;
    std::vector<SongRecord> recs;
    for (int i = 0; i < 120; ++i)
        recs.push_back(record(path_of(i), "title" + std::to_string(i), "album", "artist", "genre"));
    // Empty strings stand for the missing fields, and the row has to show "Unknown" in their
    // place.
    recs[3] = record(path_of(3), "", "", "", "");  // fields missing in the database
    f.lib.add(recs);
    f.list.apply_filter_and_sort();

    const SongListModel& m = f.list.list_model();
    ASSERT_EQ(m.row_count(), 120);
    ASSERT_EQ(m.rowCount(), 120);
    // Art, the five text columns and the hidden file path.
    EXPECT_EQ(m.columnCount(), 7);
    EXPECT_EQ(m.row_values(0), (RowValues{{"01", "title0", "album", "artist", "genre", path_of(0)}}));
    EXPECT_EQ(m.row_values(3), (RowValues{{"04", "Unknown", "Unknown", "Unknown", "Unknown", path_of(3)}}));
    EXPECT_EQ(m.row_values(3).filepath(), path_of(3));
    EXPECT_EQ(m.row_values(8).value("track"), "09");
    // Positions are padded to at least two digits and grow beyond that: row 8 shows 09, row 98
    // shows 99 and row 99 shows 100.
    EXPECT_EQ(m.row_values(98).value("track"), "99");
    EXPECT_EQ(m.row_values(99).value("track"), "100");
    // The widget shows the same texts; the file path column is hidden.
    EXPECT_EQ(m.index(1, COL_TITLE).data().toString(), QString("title1"));
    EXPECT_EQ(m.index(1, COL_FILEPATH).data().toString().toStdString(), path_of(1));
    EXPECT_TRUE(f.list.isColumnHidden(COL_FILEPATH));
    // Tests that click on rows rely on this height: y = 45 is the middle of the first row and 90 +
    // 45 that of the second.
    EXPECT_EQ(m.index(0, COL_ART).data(Qt::SizeHintRole).toSize().height(), 90);
    EXPECT_EQ(f.list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(f.list.palette().color(QPalette::Active, QPalette::Highlight), QColor("#005fb8"));
    EXPECT_EQ(f.list.palette().color(QPalette::Active, QPalette::Base), QColor("#1e1e1e"));
    EXPECT_EQ(f.headings(),
              (std::vector<QString>{"アート", "曲順 ▲", "タイトル", "アルバム", "アーティスト", "ジャンル"}));
}

// The rows share the library's records; once it reloads they read nothing
// until the refill that every reload is followed by.
TEST(SongList, RowsOfAReloadedLibraryReadNothingUntilTheRefill) {
    ListFixture f;
    f.add_numbered(3);
    f.list.apply_filter_and_sort();
    const SongListModel& m = f.list.list_model();
    ASSERT_EQ(m.row_values(0).filepath(), path_of(0));
    f.lib.add({record("/music/new.mp3", "new")});  // reloads the library
    // The row count stays at the old 3 although the library now holds 4 songs; only the contents
    // of the rows go blank until the refill.
    ASSERT_EQ(m.row_count(), 3);
    EXPECT_EQ(m.row_values(0), RowValues{});
    EXPECT_EQ(m.file_path(2), "");
    EXPECT_EQ(m.index(0, COL_TITLE).data().toString(), QString());
    f.list.apply_filter_and_sort();
    ASSERT_EQ(m.row_count(), 4);
    EXPECT_EQ(m.file_path(3), "/music/new.mp3");
}

TEST(SongList, EmptyLibraryHasNoRows) {
    ListFixture f;
    f.list.apply_filter_and_sort();
    EXPECT_EQ(f.list.list_model().row_count(), 0);
    // A pass over an empty list has to end without asking the source for anything.
    f.list.update_visible_thumbnails();
    EXPECT_EQ(f.source.s5_calls, 0);
}

TEST(SongList, FirstStartHintShowsInTheEmptyRowsAreaInSecondaryText) {
    // The window sets a style sheet for the whole program; the hint keeps its colour under it.
    const QString old_sheet = qApp->styleSheet();
    qApp->setStyleSheet("QProgressBar { background-color: #383838; }");
    ListFixture f;
    f.show(800, 600);
    f.list.show_first_start_hint(true);
    QApplication::processEvents();
    const QLabel* hint = f.list.first_start_hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QString::fromUtf8("「フォルダ追加」から音楽フォルダを登録してください"));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor("#aaaaaa"));
    // In the rows' area, around its middle, and drawn there.
    EXPECT_EQ(hint->parentWidget(), f.list.viewport());
    const QPoint mid = hint->geometry().center();
    EXPECT_NEAR(mid.x(), f.list.viewport()->width() / 2, 2);
    EXPECT_NEAR(mid.y(), f.list.viewport()->height() / 2, 2);
    const QImage shot = f.list.grab().toImage();
    int secondary = 0;
    // The grab covers the whole list while the hint sits in its viewport, so the label's pixels
    // have to be shifted into the list's coordinates.
    const QPoint off = hint->mapTo(&f.list, QPoint(0, 0));
    for (int y = 0; y < hint->height(); ++y)
        for (int x = 0; x < hint->width(); ++x) {
            const QColor c = shot.pixelColor(off.x() + x, off.y() + y);
            // Counts light, nearly neutral grey pixels. #aaaaaa has 170 in each channel and
            // passes, while a dark row background stays below 120; blended glyph edges may fall
            // out, hence the loose minimum.
            if (c.red() > 120 && std::abs(c.red() - c.green()) < 8 && std::abs(c.red() - c.blue()) < 8)
                ++secondary;
        }
    EXPECT_GT(secondary, 50);
    // Gone once a folder is registered.
    f.list.show_first_start_hint(false);
    EXPECT_FALSE(hint->isVisible());
    qApp->setStyleSheet(old_sheet);
}

TEST(SongList, ColumnWidthsFromTheSettings) {
    ListFixture f;
    // Title 300 and genre 77 come from the fixture's settings and the other columns keep their
    // defaults. The unknown key "bogus" leaves no entry.
    const ColumnWidths expected = {{"#0", 90},     {"track", 45},   {"title", 300},
                                   {"album", 200}, {"artist", 180}, {"genre", 77}};
    EXPECT_EQ(f.list.get_current_column_widths(), expected);
    f.list.header()->resizeSection(COL_ALBUM, 150);
    f.add_numbered(5);
    f.list.apply_filter_and_sort();  // a refill keeps the user's widths
    ColumnWidths after = expected;
    // Entry 3 is the album, after the art, track and title columns.
    after[3].second = 150;
    EXPECT_EQ(f.list.get_current_column_widths(), after);
}

TEST(SongList, HeadingPressesCycleTheMarks) {
    ListFixture f;
    // Titles b, a, b and albums y, z, x: the repeated title shows how ties are ordered, and the
    // albums give an order unlike either title order.
    f.lib.add({record("/m/1", "b", "y"), record("/m/2", "a", "z"), record("/m/3", "b", "x")});
    f.show();
    f.list.apply_filter_and_sort();

    struct Step {
        int column;  // displayed column pressed
        std::vector<QString> headings;
        std::vector<std::string> paths;
    };
    // Each step starts from the sort the step before left behind. A new column begins ascending
    // and a second press turns it round. Songs with equal titles keep their order in both
    // directions: descending gives 1, 3, 2, not the mirrored 3, 1, 2.
    const std::vector<Step> steps = {
        {COL_TITLE,
         {"アート", "曲順", "タイトル ▲", "アルバム", "アーティスト", "ジャンル"},
         {"/m/2", "/m/1", "/m/3"}},
        {COL_TITLE,
         {"アート", "曲順", "タイトル ▼", "アルバム", "アーティスト", "ジャンル"},
         {"/m/1", "/m/3", "/m/2"}},
        {COL_ALBUM,
         {"アート", "曲順", "タイトル", "アルバム ▲", "アーティスト", "ジャンル"},
         {"/m/3", "/m/1", "/m/2"}},
        {COL_TRACK,
         {"アート", "曲順 ▲", "タイトル", "アルバム", "アーティスト", "ジャンル"},
         {"/m/1", "/m/2", "/m/3"}},
        {COL_TRACK,
         {"アート", "曲順 ▼", "タイトル", "アルバム", "アーティスト", "ジャンル"},
         {"/m/3", "/m/2", "/m/1"}},
    };
    for (const auto& s : steps) {
        test::send_mouse(f.heading_row(), QEvent::MouseButtonPress, f.list.heading_centre(s.column));
        // The sort has changed on the press, before any release.
        EXPECT_EQ(f.headings(), s.headings) << s.column;
        EXPECT_EQ(f.column("filepath"), s.paths) << s.column;
        // Every press gets its release, so the next step does not begin with a button still held.
        test::send_mouse(f.heading_row(), QEvent::MouseButtonRelease, f.list.heading_centre(s.column));
    }
    // Positions count from the top whatever the order.
    EXPECT_EQ(f.column("track"), (std::vector<std::string>{"01", "02", "03"}));
}

TEST(SongList, PressesOutsideASortableHeadingDoNothing) {
    ListFixture f;
    f.add_numbered(3);
    f.show();
    f.list.apply_filter_and_sort();
    const FilterSortState before = f.filter.state();
    const int title_left = f.list.header()->sectionViewportPosition(COL_TITLE);
    // The visible columns end at 90 + 45 + 300 + 200 + 180 + 77 = 892, so a press 40 further right
    // is still inside the 1000 wide list but on no heading.
    const int genre_right =
        f.list.header()->sectionViewportPosition(COL_GENRE) + f.list.header()->sectionSize(COL_GENRE);

    struct Press {
        const char* name;
        QWidget* target;
        QPoint pos;
    };
    // Three rows of 90 end at 270, so y = 45 hits the first row and y = 900 hits empty space. The
    // separator reaches at least one pixel into the title section, where a press must not sort
    // either.
    const std::vector<Press> presses = {
        {"art heading", f.heading_row(), f.list.heading_centre(COL_ART)},
        {"separator before title", f.heading_row(), {title_left, 10}},
        {"separator just inside title", f.heading_row(), {title_left + 1, 10}},
        {"empty heading area", f.heading_row(), {genre_right + 40, 10}},
        {"a row", f.list.viewport(), {300, 45}},
        {"empty area below the rows", f.list.viewport(), {300, 900}},
    };
    for (const auto& p : presses) {
        test::click(p.target, p.pos);
        // The whole state is compared, so a changed filter would be noticed as well as a changed
        // sort.
        EXPECT_EQ(f.filter.state(), before) << p.name;
        EXPECT_EQ(f.headings()[1], QString("曲順 ▲")) << p.name;
    }
    // Confirms that the separator presses above really met a separator; otherwise they would prove
    // nothing about it.
    EXPECT_EQ(f.list.header_hit({title_left, 10}).region, ListRegion::Separator);
}

TEST(SongList, EveryReleaseSavesTheSettings) {
    ListFixture f;
    f.add_numbered(3);
    f.show();
    f.list.apply_filter_and_sort();
    int saves = 0;
    // The signal is counted in place of a real save. It comes with the release of the left button
    // wherever that happens, even on the art heading, which does not sort.
    QObject::connect(&f.list, &SongList::column_widths_changed, [&] { ++saves; });

    test::click(f.list.viewport(), {300, 45});  // a row
    EXPECT_EQ(saves, 1);
    test::click(f.heading_row(), f.list.heading_centre(COL_TITLE));  // a heading
    EXPECT_EQ(saves, 2);
    test::send_mouse(f.heading_row(), QEvent::MouseButtonPress, f.list.heading_centre(COL_ART));
    EXPECT_EQ(saves, 2);  // a press alone saves nothing
    test::send_mouse(f.heading_row(), QEvent::MouseButtonRelease, f.list.heading_centre(COL_ART));
    EXPECT_EQ(saves, 3);
    test::send_mouse(f.list.viewport(), QEvent::MouseButtonPress, {300, 45}, Qt::RightButton);
    test::send_mouse(f.list.viewport(), QEvent::MouseButtonRelease, {300, 45}, Qt::RightButton);
    EXPECT_EQ(saves, 3);
}

TEST(SongList, DoubleClickPlaysOnlyOnARow) {
    ListFixture f;
    f.add_numbered(3);
    f.show();
    f.list.apply_filter_and_sort();
    // A reference, so its size follows each new play without being fetched again.
    const std::vector<RowValues>& played = f.picks.rows;

    test::double_click(f.list.viewport(), {300, 90 + 45});  // second row
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], f.list.list_model().row_values(1));

    // x = 45 lies in the 90 wide art column, which has to play its row just as the text cells do.
    test::double_click(f.list.viewport(), {45, 45});  // art cell of the first row
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].filepath(), path_of(0));

    // y = 310 is past the last row's end at 270.
    test::double_click(f.list.viewport(), {300, 3 * 90 + 40});  // below the last row
    EXPECT_EQ(played.size(), 2u);

    // On a heading: the sort changes once, through the first press, and nothing plays.
    test::double_click(f.heading_row(), f.list.heading_centre(COL_TITLE));
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(f.filter.state().current_sort_column, "title");
    // Had the second press sorted too, the title column would now be descending.
    EXPECT_TRUE(f.filter.state().sort_ascending);
}

// The playing song ends between the two presses of a double click on another
// row, and the song that follows selects its own row: the double click still
// plays the row under the pointer.
TEST(SongList, DoubleClickPlaysTheRowUnderThePointerWhateverIsSelected) {
    struct Case {
        const char* name;
        int clicked;                 // row under the pointer
        std::optional<int> started;  // row selected between the two presses
    };
    const std::vector<Case> cases = {
        {"a song starts by itself in between", 2, 0},
        {"it starts on the row below", 0, 2},
        {"nothing in between", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so neither plays nor selections carry over.
        ListFixture f;
        f.add_numbered(4);
        f.show();
        f.list.apply_filter_and_sort();
        const std::vector<RowValues>& played = f.picks.rows;
        // For row 2 this is y = 225. The four rows fit the window, so selecting another one does
        // not scroll the clicked row away from the pointer.
        const QPoint at{300, c.clicked * 90 + 45};
        // The double click is sent as its four separate events because the selection has to change
        // after the first release and before the second press.
        test::send_mouse(f.list.viewport(), QEvent::MouseButtonPress, at);
        test::send_mouse(f.list.viewport(), QEvent::MouseButtonRelease, at);
        if (c.started) f.list.sync_treeview_selection(path_of(*c.started));
        test::send_mouse(f.list.viewport(), QEvent::MouseButtonDblClick, at);
        test::send_mouse(f.list.viewport(), QEvent::MouseButtonRelease, at);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].filepath(), path_of(c.clicked));
    }
}

TEST(SongList, SyncSelectionSelectsScrollsAndPreviews) {
    ListFixture f;
    f.add_numbered(200);
    // At 600 pixels fewer than seven rows of 90 fit, so row 150 can only come into view by
    // scrolling.
    f.show(1000, 600);
    f.list.apply_filter_and_sort();
    std::vector<std::optional<std::string>> previews;
    QObject::connect(&f.list, &SongList::preview_chosen,
                     [&](std::optional<std::string> c) { previews.push_back(std::move(c)); });

    f.list.sync_treeview_selection(path_of(150));
    const QModelIndexList sel = f.list.selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(sel[0].row(), 150);
    EXPECT_TRUE(
        f.list.viewport()->rect().intersects(f.list.visualRect(f.list.list_model().index(150, COL_TITLE))));
    EXPECT_TRUE(previews.empty());  // the selection event runs from the event loop
    QApplication::processEvents();
    // Exactly one preview for the selection, with the cover read for the selected row's own path.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0], "cover of " + path_of(150));

    // A path the list does not show changes nothing.
    const int offset = f.list.verticalScrollBar()->value();
    // An unknown path must keep the old selection, the scroll position and the preview, not clear
    // them.
    f.list.sync_treeview_selection("/music/elsewhere.mp3");
    QApplication::processEvents();
    ASSERT_EQ(f.list.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(f.list.selectionModel()->selectedRows()[0].row(), 150);
    EXPECT_EQ(f.list.verticalScrollBar()->value(), offset);
    EXPECT_EQ(previews.size(), 1u);

    // A refill drops the selection; the preview is not touched.
    f.list.apply_filter_and_sort();
    // Gives a queued selection event the chance to run; without this the unchanged preview count
    // would prove nothing.
    QApplication::processEvents();
    EXPECT_TRUE(f.list.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(previews.size(), 1u);
}

TEST(SongList, ThumbnailsOnlyOnTheWindowRows) {
    ListFixture f;
    f.add_numbered(1000);
    f.show(1000, 900);
    f.list.apply_filter_and_sort();
    // Half open: range(0, 50) is rows 0 to 49.
    auto range = [](int a, int b) {
        std::vector<int> v;
        for (int i = a; i < b; ++i) v.push_back(i);
        return v;
    };
    // The rows on screen have theirs at once, the rest of the window from the event loop.
    const std::vector<int> shown = f.rows_on_screen();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(f.rows_with_images(), shown);
    f.settle_thumbnails();
    // The window reaches 50 rows either way from the top row and is cut at the list's start, so at
    // the top it holds rows 0 to 49.
    EXPECT_EQ(f.rows_with_images(), range(0, 50));
    EXPECT_EQ(f.source.s5_calls, 50);

    f.list.verticalScrollBar()->setValue(500);
    // The scroll bar counts rows, and the fraction is the top row over all rows: 500 / 1000.
    ASSERT_DOUBLE_EQ(f.list.scroll_fraction(), 0.5);
    f.list.update_visible_thumbnails();
    // A direct call fills the whole window before it returns, unlike a refill. Rows 450 to 549 add
    // 100 lookups to the first 50, and the rows at the top lose their images.
    EXPECT_EQ(f.rows_with_images(), range(450, 550));
    EXPECT_EQ(f.source.s5_calls, 150);

    // Back at the top the 50 rows come from the cache (150 most recent).
    f.list.verticalScrollBar()->setValue(0);
    f.list.update_visible_thumbnails();
    EXPECT_EQ(f.rows_with_images(), range(0, 50));
    EXPECT_EQ(f.source.s5_calls, 150);
    EXPECT_EQ(f.cache.size(), 150u);
}

// A refill scrolled down the list: the rows on screen first, then the rest of
// the window, above and below; a second refill while the rest is pending ends
// with the same rows holding images, each looked up once.
TEST(SongList, RefillShowsTheRowsOnScreenFirstThenTheWindow) {
    ListFixture f;
    f.add_numbered(1000);
    f.show(1000, 900);
    f.list.apply_filter_and_sort();
    f.settle_thumbnails();
    f.list.verticalScrollBar()->setValue(500);
    f.list.update_visible_thumbnails();
    const SongListModel& m = f.list.list_model();
    std::vector<int> window;
    for (int r = 450; r < 550; ++r) window.push_back(r);

    // With the cache empty each row needs a fresh lookup, so the difference from the count taken
    // next tells exactly which rows were asked for.
    f.cache.clear();
    const int before = f.source.s5_calls;
    f.list.apply_filter_and_sort();
    ASSERT_EQ(f.list.verticalScrollBar()->value(), 500);
    const std::vector<int> shown = f.rows_on_screen();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 500);
    EXPECT_EQ(f.rows_with_images(), shown);
    // Only the rows on screen may be looked up inside the refill itself; the others have to wait
    // for the event loop.
    EXPECT_EQ(f.source.s5_calls - before, int(shown.size()));
    f.list.apply_filter_and_sort();  // the first refill's rest still pending
    f.settle_thumbnails();
    EXPECT_EQ(f.rows_with_images(), window);
    // The second refill finds the rows on screen in the cache and the remainder is not fetched
    // twice, so the two refills together cost the window's 100 lookups.
    EXPECT_EQ(f.source.s5_calls - before, 100);
    EXPECT_TRUE(m.thumbnail(449).isNull());
    // Equal cache keys mean that the row shares the cached image and was not given one rendered
    // again.
    EXPECT_EQ(m.thumbnail(450).cacheKey(), f.cache.get(path_of(450))->cacheKey());
}

TEST(SongList, WheelSchedulesAPassAfterTheScroll) {
    ListFixture f;
    f.add_numbered(1000);
    f.show(1000, 900);
    f.list.apply_filter_and_sort();
    const int before = f.source.s5_calls;
    // Twenty notches down in one event. How many rows that moves depends on the system's wheel
    // setting, so the test reads the new top row and does not assume a number.
    QWheelEvent wheel(QPointF(300, 300), f.list.viewport()->mapToGlobal(QPointF(300, 300)), QPoint(),
                      QPoint(0, -120 * 20), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.list.viewport(), &wheel);
    const int top = f.list.verticalScrollBar()->value();
    ASSERT_GT(top, 0);
    EXPECT_EQ(f.source.s5_calls, before);  // the pass waits for the event loop
    QApplication::processEvents();
    EXPECT_FALSE(f.list.list_model().thumbnail(top).isNull());
    // Row 0 may keep its image only if the scroll was so short that it still lies within 50 rows
    // of the top.
    EXPECT_TRUE(f.list.list_model().thumbnail(0).isNull() || top < 50);
    EXPECT_GT(f.source.s5_calls, before);
}

TEST(SongList, RefillOf100kSongsIsFast) {
    ListFixture f;
    std::vector<SongRecord> recs;
    recs.reserve(100000);
    // 7919 shares no factor with 100000, so the titles are all different and well shuffled, which
    // gives the title sort real work. The largest product, about 792 million, still fits an int.
    for (int i = 0; i < 100000; ++i)
        recs.push_back(record(path_of(i), "title " + std::to_string((i * 7919) % 100000),
                              "album " + std::to_string(i % 5000), "artist " + std::to_string(i % 3000),
                              "genre " + std::to_string(i % 40)));
    f.lib.add(recs);
    f.show(1000, 900);

    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto t0 = clock::now();
    f.list.apply_filter_and_sort();
    const double first = ms(clock::now() - t0);
    t0 = clock::now();
    f.list.apply_filter_and_sort();
    const double refill = ms(clock::now() - t0);
    t0 = clock::now();
    // The sort runs inside the press, so the time around this one call covers the whole re-sort.
    test::send_mouse(f.heading_row(), QEvent::MouseButtonPress, f.list.heading_centre(COL_TITLE));
    const double resort = ms(clock::now() - t0);
    t0 = clock::now();
    f.list.update_visible_thumbnails();
    const double pass = ms(clock::now() - t0);
    std::printf(
        "100k songs: first fill %.1f ms, refill %.1f ms, title re-sort %.1f ms, cached pass %.2f ms\n", first,
        refill, resort, pass);

    ASSERT_EQ(f.list.list_model().row_count(), 100000);
    // The last row's position goes past two digits with no upper limit.
    EXPECT_EQ(f.list.list_model().row_values(99999).value("track"), "100000");
    // Generous bounds for a debug build; the benchmark gives the real figures.
    EXPECT_LT(refill, 1000.0);
    EXPECT_LT(pass, 200.0);
}

}  // namespace
}  // namespace velmora
