// SPDX-License-Identifier: GPL-3.0-or-later
// The album grid: grouping, layout, hit boxes, wheel, covers and the widget.
#include "views/album_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "collation/header_category.h"
#include "library/cover_cache.h"
#include "library/image_ops.h"
#include "tests/common/test_util.h"
#include "views/album_grid_canvas.h"
#include "views/album_grid_layout.h"

namespace velmora {
namespace {

// Tests the album grid from its pure functions up to the live widget. The first tests feed
// hand-made songs and albums to the collecting, grouping, layout, hit and wheel functions and
// compare exact numbers. The widget tests go through GridFixture, which plays the song source, the
// play target and the cover reader, so a test can reorder songs, hold back single reads and see
// what was read or played. Covers arrive from other threads and are taken in by the event loop, so
// those tests start a preload and then pump events until a condition holds. The last tests cover
// the cover cache file and the compact card format.
Song song(std::int64_t id, std::string album, std::string artist = "Artist", std::string path = "") {
    Song s;
    s.id = s.original_idx = id;
    s.album = std::move(album);
    s.artist = std::move(artist);
    s.title = "t" + std::to_string(id);
    s.filepath = path.empty() ? "/music/" + std::to_string(id) + ".mp3" : std::move(path);
    return s;
}

// Gives n albums named by prefix and number, all with the artist "x". Up to ten of them are
// already in name order, as the layout tests need.
std::vector<GridAlbum> named(int n, const std::string& prefix = "A") {
    std::vector<GridAlbum> v;
    for (int i = 0; i < n; ++i) v.push_back({prefix + std::to_string(i), "x"});
    return v;
}

// ---- albums and categories --------------------------------------------------

TEST(CollectGridAlbums, DistinctSortedByCodePointWithFirstArtist) {
    // Songs 1 and 3 share an album, and the artist of the one that comes first in the list wins.
    // An empty album and an empty artist both turn into "Unknown", as songs 4 and 7 show.
    const std::vector<Song> songs = {
        song(1, "Abc", "second-sorted-first"),
        song(2, "Ab", "P"),
        song(3, "Abc", "later"),
        song(4, "", "anon"),  // no album: "Unknown"
        song(5, "\U0001F600 smile"),
        song(6, "\uFF21 wide"),
        song(7, "Zed", ""),
    };
    const std::vector<GridAlbum> expected = {
        {"Ab", "P"},
        {"Abc", "second-sorted-first"},
        {"Unknown", "anon"},
        {"Zed", "Unknown"},
        // U+FF21 before U+1F600: code-point order, not UTF-16 order.
        {"\uFF21 wide", "Artist"},
        {"\U0001F600 smile", "Artist"},
    };
    EXPECT_EQ(collect_grid_albums(songs), expected);
}

TEST(GroupGridAlbums, GroupsInKeyOrderKeepingNameOrder) {
    // The input is sorted by name but its categories are interleaved, so grouping has to gather a1
    // and a2 from both sides of b1. The keys then put b ("1") before c ("2") before a ("3"), which
    // differs from the order of first appearance.
    const std::vector<GridAlbum> sorted = {{"a1", ""}, {"b1", ""}, {"a2", ""}, {"c1", ""}, {"b2", ""}};
    const std::map<char, std::string> keys = {{'a', "3"}, {'b', "1"}, {'c', "2"}};
    const auto groups = group_grid_albums(
        sorted, [](const std::string& n) { return std::string(1, n[0]); },
        [&](const std::string& c) { return keys.at(c[0]); });
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (GridCategory{"b", {{"b1", ""}, {"b2", ""}}}));
    EXPECT_EQ(groups[1], (GridCategory{"c", {{"c1", ""}}}));
    EXPECT_EQ(groups[2], (GridCategory{"a", {{"a1", ""}, {"a2", ""}}}));
}

// ---- layout -----------------------------------------------------------------

TEST(AlbumGridLayout, ColumnsFromTheCanvasWidth) {
    // The widths sit on both sides of each step. They fit (width - 40) / 165 rounded down and at
    // least 1: 534 gives 494 / 165 = 2, 535 gives exactly 3, and 1000 gives 5.
    const std::vector<std::pair<int, int>> cases = {{1, 1},   {299, 1}, {300, 1}, {369, 1},
                                                    {370, 2}, {534, 2}, {535, 3}, {1000, 5}};
    for (auto [width, columns] : cases) EXPECT_EQ(grid_column_count(width), columns) << width;
}

TEST(AlbumGridLayout, CardPositionsAtWidth1000) {
    const auto l = layout_album_grid({{"A", named(6)}}, 1000);
    ASSERT_EQ(l.cards.size(), 6u);
    // Cards are 150 wide with a gap of 15, hence steps of 165 from the left margin of 20. The
    // sixth card wraps back to 20.
    const std::vector<int> xs = {20, 185, 350, 515, 680, 20};
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(l.cards[i].x, xs[i]) << i;
    EXPECT_EQ(l.headers, (std::vector<GridHeader>{{"A", 20, 35}}));
    const GridCard& c = l.cards[1];
    EXPECT_EQ(c.top, 65);
    // The cover's centre is half the card's width across and 70 down, so a cover of 140 touches
    // the card's top edge and leaves 5 free on either side.
    EXPECT_EQ(c.cover_cx, 185 + 75);
    EXPECT_EQ(c.cover_cy, 65 + 70);
    EXPECT_EQ(c.hit_box, (GridRect{185, 65, 335, 275}));
    // Rows are 225 apart: a card height of 210 and a gap of 15.
    EXPECT_EQ(l.cards[5].top, 65 + 225);
}

TEST(AlbumGridLayout, SevenAlbumsAtFiveColumnsThenTheNextHeader) {
    const auto l = layout_album_grid({{"A", named(7)}, {"B", named(1, "B")}}, 1000);
    ASSERT_EQ(l.columns, 5);
    ASSERT_EQ(l.cards.size(), 8u);
    EXPECT_EQ(l.cards[4].top, 65);
    EXPECT_EQ(l.cards[5].top, 290);  // row 1
    EXPECT_EQ(l.cards[6].x, 185);
    // The next block starts 235 below the top of row 1.
    ASSERT_EQ(l.headers.size(), 2u);
    // A block that starts at y has its header at y + 15 and its cards at y + 45. The first block
    // starts at 20, giving 35 and 65; this one starts at 290 + 235 = 525, giving 540 and 570.
    EXPECT_EQ(l.headers[1], (GridHeader{"B", 20, 290 + 235 + 15}));
    EXPECT_EQ(l.cards[7].top, 290 + 235 + 45);
    EXPECT_EQ(l.cards[7].x, 20);
    // The last row ends its block as any other would, at 570 + 235 = 805, and a bottom margin of
    // 20 makes the region 825 high.
    EXPECT_EQ(l.scroll_region, (GridRect{0, 0, 1000, 570 + 210 + 25 + 20}));
}

TEST(AlbumGridLayout, NarrowAndEmptyCanvases) {
    const auto narrow = layout_album_grid({{"A", named(2)}}, 120);
    // A canvas narrower than 300 is laid out as if it were 300 wide, so the scroll region is then
    // wider than the canvas itself.
    EXPECT_EQ(narrow.width, 300);
    EXPECT_EQ(narrow.columns, 1);
    EXPECT_EQ(narrow.cards[1].x, 20);
    EXPECT_EQ(narrow.cards[1].top, 65 + 225);
    EXPECT_EQ(narrow.scroll_region, (GridRect{0, 0, 300, 290 + 210 + 25 + 20}));

    const auto empty = layout_album_grid({}, 800);
    EXPECT_TRUE(empty.headers.empty());
    EXPECT_TRUE(empty.cards.empty());
    // With no blocks the region is just the top and bottom margins, 20 + 20.
    EXPECT_EQ(empty.scroll_region, (GridRect{0, 0, 800, 40}));
}

TEST(AlbumGridLayout, ShownNameAndArtistLimits) {
    struct Case {
        std::string album, artist, shown_album, shown_artist;
    };
    // An album name may have 12 characters and an artist 14. One more and the text is cut to 10 or
    // 12 characters plus three dots, so a cut name is never shorter than the limit it broke. The
    // Japanese rows show that characters are counted and not bytes, since these take three bytes
    // apiece in UTF-8.
    const std::vector<Case> cases = {
        {"abcdefghijkl", "abcdefghijklmn", "abcdefghijkl", "abcdefghijklmn"},
        {"abcdefghijklm", "abcdefghijklmno", "abcdefghij...", "abcdefghijkl..."},
        {"アイウエオカキクケコサシス", "一二三四五六七八九十一二三四五", "アイウエオカキクケコ...",
         "一二三四五六七八九十一二..."},
    };
    for (const auto& c : cases) {
        const auto l = layout_album_grid({{"A", {{c.album, c.artist}}}}, 600);
        ASSERT_EQ(l.cards.size(), 1u);
        // The card keeps the full album name beside the shortened one; the name is what covers and
        // clicks are looked up by.
        EXPECT_EQ(l.cards[0].album, c.album);
        EXPECT_EQ(l.cards[0].shown_name(), c.shown_album);
        EXPECT_EQ(l.cards[0].shown_artist(), c.shown_artist);
    }
}

TEST(AlbumGridLayout, HitBoxesIncludeTheirEdgesOnly) {
    const auto l = layout_album_grid({{"A", named(3)}}, 1000);
    const GridCard& c = l.cards[0];  // (20, 65) - (170, 275)
    struct Case {
        int x, y;
        std::optional<std::size_t> hit;
    };
    // Both ends of a box belong to it, so x = 170 still hits the first card while x = 180 falls
    // into the gap before the second one at 185. One pixel below the bottom edge, at 276, is a
    // miss.
    const std::vector<Case> cases = {
        {c.x + 150, c.top + 100, 0},                  // right edge
        {c.x + 150 + 10, c.top + 100, std::nullopt},  // in the gap
        {c.x, c.top, 0},                              // top-left corner
        {c.x + 150, c.top + 210, 0},                  // bottom-right corner
        {c.x + 75, c.top + 211, std::nullopt},        // below the card
        {30, 35, std::nullopt},                       // the header
        {185, 70, 1},
    };
    for (const auto& k : cases) EXPECT_EQ(card_at(l.cards, k.x, k.y), k.hit) << k.x << "," << k.y;
}

TEST(AlbumGridWheel, UnitsAndClamping) {
    // A unit is a full 120 of wheel delta with the sign turned round, since turning the wheel up
    // lowers the scroll position. The division drops the remainder towards zero: -119 gives 0,
    // where rounding down would give a whole step.
    const std::vector<std::pair<int, int>> units = {{120, -1}, {-240, 2}, {60, 0},
                                                    {-60, 0},  {-119, 0}, {360, -3}};
    for (auto [delta, u] : units) EXPECT_EQ(wheel_scroll_units(delta), u) << delta;

    struct Case {
        int top, units, visible, region, expected;
    };
    // One unit is a tenth of the visible height, rounded down, so 405 still scrolls by 40. The
    // result stays between 0 and region minus visible: 1580 + 3 * 40 = 1700 is stopped at 2000 -
    // 400 = 1600. A region smaller than the view, 300 against 400, leaves the top at 0.
    const std::vector<Case> cases = {
        {0, 2, 400, 2000, 80},      {80, -1, 400, 2000, 40}, {0, -1, 400, 2000, 0},
        {1580, 3, 400, 2000, 1600}, {0, 5, 400, 300, 0},     {0, 1, 405, 2000, 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scroll_top_by_units(c.top, c.units, c.visible, c.region), c.expected)
            << c.top << " " << c.units << " " << c.visible << " " << c.region;
}

// Holds the index to the plain collect-and-group functions: for the same songs in the same order
// both must give equal groups. The name list includes an empty name and "Unknown", which have to
// end up as one album.
TEST(AlbumGroupsIndex, GivesTheGroupsOfCollectAndGroupForAnySongsOfTheLibrary) {
    // Names of every kind: shared prefixes, kana, kanji, digits, signs, none.
    const std::vector<std::string> names = {
        "Abc",  "Ab",   "",   "Unknown", "abc", "123",         "あい",
        "カキ", "漢字", "!x", "Zed",     "Ab",  "\uFF21 wide", "\U0001F600 smile",
        "b",    "0"};
    std::vector<Song> all;
    for (int i = 0; i < 400; ++i) {
        Song s = song(i + 1, names[(i * 7 + i / 5) % names.size()],
                      i % 9 == 0 ? "" : "art" + std::to_string(i % 13));
        s.genre = "g" + std::to_string(i % 3);
        all.push_back(s);
    }
    auto cat = [](const std::string& n) { return get_header_category(n, nullptr); };
    auto key = [](const std::string& c) { return category_sort_key(c); };
    AlbumGroupsIndex index;
    // The 7 stands for the library generation. The index answers for this vector at this
    // generation, and another number makes it out of date even though the vector is the same.
    index.build(all, 7, cat, key);
    EXPECT_TRUE(index.built_for(all, 7));
    EXPECT_FALSE(index.built_for(all, 8));

    struct Case {
        const char* name;
        std::function<bool(const Song&)> keep;
        std::function<bool(const Song*, const Song*)> order;  // none: library order
    };
    const std::vector<Case> cases = {
        {"all, library order", [](const Song&) { return true; }, nullptr},
        {"all, reversed", [](const Song&) { return true; },
         [](const Song* a, const Song* b) { return a->id > b->id; }},
        {"one genre, by artist", [](const Song& s) { return s.genre == "g1"; },
         [](const Song* a, const Song* b) { return a->artist < b->artist; }},
        {"none", [](const Song&) { return false; }, nullptr},
    };
    for (const auto& c : cases) {
        // The songs are passed as pointers into `all`, the vector the index was built from. Copies
        // would be records from elsewhere, which the index turns down further below.
        std::vector<const Song*> songs;
        for (const Song& s : all)
            if (c.keep(s)) songs.push_back(&s);
        // Artists repeat across the songs, so a stable sort is needed for ties to keep library
        // order and the first song of an album to be well defined.
        if (c.order) std::stable_sort(songs.begin(), songs.end(), c.order);
        std::vector<GridCategoryRef> got;
        // Success is asserted before the groups are compared, and the "none" case belongs here
        // too: a built index accepts an empty song list and gives no groups.
        ASSERT_TRUE(index.groups_of(songs, got)) << c.name;
        EXPECT_EQ(grid_categories(got), group_grid_albums(collect_grid_albums(songs), cat, key)) << c.name;
    }
    // The preload's files and each album's first song come from the index.
    EXPECT_EQ(index.first_files(all), first_file_per_album(all));
    for (const auto& entry : first_file_per_album(all)) {
        const auto id = index.find(entry.album);
        ASSERT_TRUE(id) << entry.album;
        // The index gives the first song as a position in the library vector, which is why it is
        // used as a subscript of `all`.
        EXPECT_EQ(all[index.first_song(*id)].filepath, entry.filepath) << entry.album;
    }
    // Beginnings and extensions of real names, such as "A" and "Abcd" around "Abc", and "Unknown"
    // with a trailing space: a lookup must match the whole name.
    for (const char* absent : {"A", "Abcd", "zzz", "Unknown "}) EXPECT_FALSE(index.find(absent)) << absent;
    // A record from elsewhere: no groups, the caller makes them itself.
    const Song stranger = song(999, "Abc");
    std::vector<GridCategoryRef> out;
    EXPECT_FALSE(index.groups_of({&all[0], &stranger}, out));
    // An index that was never built refuses even an empty list, unlike a built one, so a caller
    // cannot mistake "no index" for "no albums".
    EXPECT_FALSE(AlbumGroupsIndex().groups_of({}, out));
}

// ---- widget -----------------------------------------------------------------

const std::string& jpg_bytes() { return test::fixture_bytes("cover.jpg"); }

// Stands in for the rest of the program: it is the grid's source of songs and the receiver of its
// picks, and it owns the cover service, the frame and the list the grid takes turns with. Tests
// set its fields directly, then drive `grid` and look at `played` and read_log().
struct GridFixture : GridSongs, SongPicks {
    std::vector<Song> library;
    std::vector<Song> filtered;
    // Cover reads happen on the preload's threads, which may outlive the
    // fixture by a moment: what they touch is shared with them.
    struct Covers {
        // What the reader returns for a path. A path that is not listed counts as a file without a
        // cover, the same as a listed nullopt. The tests change it through the `covers` reference,
        // which bypasses the mutex, so they do so before starting the preload that reads it.
        std::map<std::string, std::optional<std::string>> by_path;
        std::mutex mutex;
        std::condition_variable cv;
        // A path is added before its read may wait, so a held read is already in the log. Tests
        // use this to learn that a reader thread has reached it.
        std::vector<std::string> reads;
        std::set<std::string> held;  // reads of these wait until released
    };
    std::shared_ptr<Covers> st = std::make_shared<Covers>();
    // These two references are shorthands into *st and have to be declared after it, because
    // members are initialised in the order of their declaration.
    std::map<std::string, std::optional<std::string>>& covers = st->by_path;
    std::set<std::string>& held = st->held;
    // Returns a copy made under the lock, so the caller can sort or count it while reader threads
    // go on appending to the original.
    std::vector<std::string> read_log() {
        std::lock_guard lock(st->mutex);
        return st->reads;
    }
    // Lets go of the held reads together. The set is emptied under the same mutex the waiting
    // readers test it with, so none can miss the wake-up.
    void release() {
        std::lock_guard lock(st->mutex);
        st->held.clear();
        st->cv.notify_all();
    }
    std::vector<std::string> played;
    std::unique_ptr<CoverService> service;
    QWidget frame;
    QWidget* list = new QWidget(&frame);
    AlbumGrid* grid;

    // With `order`, the filtered songs are these records of `library`.
    std::optional<std::vector<std::size_t>> order;
    std::uint64_t stamp = 1;  // the library generation while groups are kept
    // Without kept groups every read is a new library: nothing is kept.
    bool kept_groups;
    // Counts calls of generation(), and is mutable because that method is const. It has nothing to
    // do with the cover reads logged in Covers.
    mutable std::uint64_t reads = 0;
    // The pointers lead into the library in use when `order` is set, and into the separate vector
    // `filtered` otherwise. They hold only until that vector is changed or replaced.
    std::vector<const Song*> filtered_songs() const override {
        std::vector<const Song*> out;
        if (order) {
            // Goes through all_songs(), so the positions in `order` apply to `shared` when that is
            // set. A test that swaps the library must keep them in range.
            for (std::size_t i : *order) out.push_back(&all_songs()[i]);
            return out;
        }
        for (const Song& s : filtered) out.push_back(&s);
        return out;
    }
    // When set, the library (in place of `library`), held for the grid's own
    // thread, which gathers its albums; a reload puts in a new one.
    std::shared_ptr<const std::vector<Song>> shared;
    const std::vector<Song>& all_songs() const override { return shared ? *shared : library; }
    // Null unless a test sets `shared`, and then the grid has no library that it could hold on to
    // from another thread.
    std::shared_ptr<const std::vector<Song>> shared_songs() const override { return shared; }
    // Without kept groups the answers run 1001, 1002 and so on. No two calls agree, so groups
    // built for one answer do not match the next.
    std::uint64_t generation() const override { return kept_groups ? stamp : 1000 + ++reads; }
    void play_row(const RowValues&) override {}
    void play_album(const std::string& a) override { played.push_back(a); }

    // By default covers have no cache file and groups are not kept. The service is made before the
    // grid, which receives a reference to it together with this fixture as both song source and
    // pick target.
    explicit GridFixture(std::string cover_cache_file = {}, bool kept = false) : kept_groups(kept) {
        auto* lay = new QVBoxLayout(&frame);
        // Without margins the widgets get the frame's full size, so a frame 1000 wide means a
        // canvas 1000 wide. The column and pixel numbers of the tests depend on this.
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(list);
        service = std::make_unique<CoverService>(
            [st = st](const std::string& p) {
                std::unique_lock lock(st->mutex);
                st->reads.push_back(p);
                // The wait gives up the mutex while it sleeps, so other reads can be logged and
                // finish although this one is held. The condition is checked first, so a path that
                // is not held goes straight on.
                st->cv.wait(lock, [&] { return !st->held.count(p); });
                auto it = st->by_path.find(p);
                return it == st->by_path.end() ? std::nullopt : it->second;
            },
            std::move(cover_cache_file));
        grid = new AlbumGrid(&frame, list, *this, *this, nullptr, *service);
    }
    // Held reads are released first so that no reader thread stays blocked for good. The grid is
    // then deleted by hand, while the songs it reads through this fixture still exist; `order` and
    // `shared` are declared after `frame` and would be destroyed before the frame's child widgets.
    ~GridFixture() {
        release();
        delete grid;  // cuts the preload's way back
    }
    // The two vectors get equal songs but separate records, so pointers from filtered_songs() do
    // not point into `library`. Tests of kept groups set `library` and `order` instead.
    void set_songs(std::vector<Song> s) { library = filtered = std::move(s); }
    // Runs the event loop until `done` or a few seconds have passed.
    bool pump_until(const std::function<bool()>& done) {
        // The limit is there so that a broken preload fails the test instead of hanging it. The
        // condition is evaluated once more at the end, so the return value tells success from a
        // timeout.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // Also works when there is nothing to load: the preload is then not running after the call,
    // and the wait ends at once. False means that time ran out.
    bool preload_and_wait() {
        grid->preload_album_images_bg();
        return pump_until([&] { return !grid->is_preloading(); });
    }
    // Showing the frame and running the events applies the layout, so the widgets have their real
    // sizes before a test looks at columns or positions.
    void show_at(int w, int h) {
        frame.resize(w, h);
        frame.show();
        QApplication::processEvents();
    }
    const AlbumGridLayout& layout() const { return grid->canvas()->layout(); }
    // sendEvent delivers the event before it returns, so a test may read the scroll position on
    // its next line. It also passes through the application's event filters, which is how a wheel
    // over a foreign widget can reach the grid.
    void wheel(QWidget* target, int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
};

// Numbers start at 100 so that up to 900 albums have three digits and name order equals number
// order: card i is "Album " followed by 100 + i.
std::vector<Song> many_albums(int n) {
    std::vector<Song> v;
    for (int i = 0; i < n; ++i) v.push_back(song(i + 1, "Album " + std::to_string(100 + i)));
    return v;
}

// Runs with kept groups, where the grid may reuse what it worked out for a generation. Each step
// changes one thing, the order, the filter, the texts or the width, and the cards must follow.
TEST(AlbumGrid, KeptGroupsFollowEverySortFilterAndReload) {
    GridFixture f({}, true);
    f.library = {song(1, "X", "First"), song(2, "X", "Second"), song(3, "Y", "Third")};
    f.order = {0, 1, 2};
    f.show_at(1000, 600);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    auto cards = [&] {
        std::vector<std::string> out;
        for (const auto& c : f.layout().cards) out.push_back(std::string(c.album) + "/" + c.shown_artist());
        return out;
    };
    EXPECT_EQ(cards(), (std::vector<std::string>{"X/First", "Y/Third"}));
    f.order = {1, 0, 2};  // a sort: the album's artist follows it
    f.grid->render_album_grid();
    EXPECT_EQ(cards(), (std::vector<std::string>{"X/Second", "Y/Third"}));
    f.order = {2};  // a filter
    f.grid->render_album_grid();
    EXPECT_EQ(cards(), (std::vector<std::string>{"Y/Third"}));
    EXPECT_EQ(f.grid->album_interactive_items().size(), 1u);
    // A reload in place (same records, new texts) moves the generation.
    f.library[2].album = "W";
    // The vector and its records stay at the same addresses, so the generation is the one sign
    // that the texts have changed. Groups kept for the old number would go on showing "Y".
    ++f.stamp;
    f.grid->render_album_grid();
    EXPECT_EQ(cards(), (std::vector<std::string>{"W/Third"}));
    f.order = {0, 1, 2};
    f.grid->render_album_grid();
    EXPECT_EQ(cards(), (std::vector<std::string>{"W/Third", "X/First"}));
    // A narrower canvas lays the same cards out again.
    f.frame.resize(400, 600);
    QApplication::processEvents();
    // (400 - 40) / 165 rounds down to 2, so the second card still stands beside the first.
    EXPECT_EQ(f.layout().columns, 2);
    EXPECT_EQ(cards(), (std::vector<std::string>{"W/Third", "X/First"}));
    const GridCard second = f.layout().cards[1];
    // This call takes positions in grid coordinates, the same ones the layout uses, so the card's
    // own corner plus 10 is a hit.
    f.grid->on_album_canvas_click({second.x + 10, second.top + 10});
    EXPECT_EQ(f.played, std::vector<std::string>{"X"});
}

TEST(AlbumGrid, SwitchesWithTheListAndDrawsAtItsRealWidth) {
    GridFixture f;
    f.set_songs(many_albums(6));
    // 1040 is the least width for six columns, 40 + 6 * 165 = 1030 rounded up a little; a frame of
    // 1000 would give five.
    f.show_at(1040, 600);
    EXPECT_FALSE(f.grid->is_album_grid_shown());
    EXPECT_TRUE(f.grid->isHidden());
    f.grid->toggle_album_grid_view();
    QApplication::processEvents();
    EXPECT_TRUE(f.grid->is_album_grid_shown());
    EXPECT_TRUE(f.list->isHidden());
    EXPECT_EQ(f.grid->canvas()->width(), 1040);
    EXPECT_EQ(f.layout().columns, 6);
    EXPECT_EQ(f.grid->album_interactive_items().size(), 6u);
    EXPECT_EQ(f.grid->album_interactive_items()[0].second, "Album 100");
    // Size changes redraw.
    f.frame.resize(400, 600);
    QApplication::processEvents();
    EXPECT_EQ(f.layout().columns, 2);
    f.grid->toggle_album_grid_view();
    EXPECT_FALSE(f.grid->is_album_grid_shown());
    EXPECT_FALSE(f.list->isHidden());
    EXPECT_TRUE(f.grid->isHidden());
}

TEST(AlbumGrid, HeadersFromTheHeaderCategories) {
    GridFixture f;
    f.set_songs(
        {song(1, "beta"), song(2, "Alpha"), song(3, "123"), song(4, "カキ"), song(5, "!x"), song(6, "あい")});
    f.grid->show_album_grid_view();
    std::vector<std::string> headers;
    for (const auto& h : f.layout().headers) headers.push_back(h.text);
    // Digits come first, then letters, then kana, and signs last under "#". Lower case "beta" is
    // filed under "B", and the katakana name under the hiragana header "か".
    EXPECT_EQ(headers, (std::vector<std::string>{"0-9", "A", "B", "あ", "か", "#"}));
}

TEST(AlbumGrid, CardArtistFollowsTheFilteredOrder) {
    GridFixture f;
    f.library = {song(1, "X", "First"), song(2, "X", "Second")};
    // The same two songs in the opposite order to the library. The card has to name the artist of
    // the first filtered song, not of the first library song.
    f.filtered = {f.library[1], f.library[0]};  // a descending sort
    f.grid->show_album_grid_view();
    ASSERT_EQ(f.layout().cards.size(), 1u);
    EXPECT_EQ(f.layout().cards[0].shown_artist(), "Second");
}

TEST(AlbumGrid, PressOnACardPlaysItsAlbumEdgesIncluded) {
    GridFixture f;
    f.set_songs(many_albums(12));
    f.show_at(1000, 400);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    const GridCard c0 = f.layout().cards[0];
    // 160 is ten pixels past the card's right edge and five short of the next card at 165.
    f.grid->on_album_canvas_click({c0.x + 150 + 10, c0.top + 50});  // gap
    EXPECT_TRUE(f.played.empty());
    f.grid->on_album_canvas_click({c0.x + 150, c0.top + 50});  // right edge
    EXPECT_EQ(f.played, std::vector<std::string>{"Album 100"});

    // A real press on the canvas after scrolling down: the scroll position counts.
    f.wheel(f.grid->canvas(), -240);
    // -240 is two units of 40, a tenth of the canvas height of 400.
    ASSERT_EQ(f.grid->canvas()->view_top(), 80);
    const GridCard c5 = f.layout().cards[5];  // second row
    // A mouse event carries widget coordinates, so the scroll position is taken off here and the
    // canvas has to add it again. Card 5 has its top at 290, so the press is at y = 230. Read
    // without the scroll, that point lies in card 0, which spans 65 to 275, and "Album 100" would
    // be played twice.
    const QPoint widget_pos(c5.x + 20, c5.top - 80 + 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(widget_pos),
                      f.grid->canvas()->mapToGlobal(QPointF(widget_pos)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(f.grid->canvas(), &press);
    EXPECT_EQ(f.played, (std::vector<std::string>{"Album 100", "Album 105"}));
}

TEST(AlbumGrid, WheelScrollsWholeUnitsOnlyWhileShown) {
    GridFixture f;
    f.set_songs(many_albums(40));
    f.show_at(1000, 400);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    ASSERT_EQ(f.grid->canvas()->height(), 400);  // one unit is 40
    struct Step {
        int delta;
        int top;
    };
    // Half a notch, 60 or -60, moves nothing, and the last step shows that the view stops at the
    // top.
    const std::vector<Step> steps = {{-240, 80}, {120, 40}, {60, 40}, {-60, 40}, {120, 0}, {120, 0}};
    for (const auto& s : steps) {
        f.wheel(f.grid->canvas(), s.delta);
        EXPECT_EQ(f.grid->canvas()->view_top(), s.top) << s.delta;
    }
    // Application-wide: a wheel over another widget scrolls the grid too.
    QWidget elsewhere;
    f.wheel(&elsewhere, -120);
    EXPECT_EQ(f.grid->canvas()->view_top(), 40);
    // The bottom of the scroll region stops the view.
    for (int i = 0; i < 200; ++i) f.wheel(f.grid->canvas(), -120);
    // Forty albums make eight rows and a region of 1895, so the view stops at 1495. That is no
    // multiple of 40: the last step is cut short. 200 notches are far more than the 38 needed.
    EXPECT_EQ(f.grid->canvas()->view_top(), f.layout().scroll_region.y2 - 400);

    f.grid->show_list_view();
    // The view is at the bottom here, so an upward wheel would show if the grid still took it. The
    // scroll position survives the change to the list.
    const int top = f.grid->canvas()->view_top();
    f.wheel(f.list, 240);
    f.wheel(&elsewhere, 240);
    EXPECT_EQ(f.grid->canvas()->view_top(), top);
}

TEST(AlbumGrid, WheelScrollsTheGridHiddenByTheNowPlayingView) {
    GridFixture f;
    f.set_songs(many_albums(40));
    f.show_at(1000, 400);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    // Hiding the parent makes the grid invisible without setting its own hidden flag. Scrolling
    // therefore has to depend on the grid being the chosen view, not on its being visible on
    // screen.
    f.frame.hide();  // the split view makes way for the full view
    QWidget elsewhere;
    f.wheel(&elsewhere, -120);
    EXPECT_EQ(f.grid->canvas()->view_top(), 40);
}

TEST(AlbumGrid, PaintsCardsWhereTheLayoutPutsThemAfterScrolling) {
    GridFixture f;
    f.set_songs(many_albums(20));
    f.show_at(1000, 400);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    f.wheel(f.grid->canvas(), -240);
    ASSERT_EQ(f.grid->canvas()->view_top(), 80);
    const QImage shot = f.grid->canvas()->grab().toImage();
    // Card 6 has its corner at (185, 290). After scrolling by 80 its cover is painted around y =
    // 360 - 80 = 280. No preload has run, so the grey placeholder is what should be there.
    const GridCard& c = f.layout().cards[6];  // second row, second column
    EXPECT_EQ(shot.pixelColor(c.cover_cx, c.cover_cy - 80), QColor(45, 45, 45));
    EXPECT_EQ(shot.pixelColor(c.x + 150 + 7, c.cover_cy - 80), QColor("#1e1e1e"));  // the gap
    EXPECT_EQ(shot.pixelColor(c.x + 1, c.top - 80 + 1), QColor("#1e1e1e"));         // left of the cover
    // The cover starts 5 pixels inside the card. One pixel in is still background and six is
    // already cover; this is measured at half height, clear of the rounded corners.
    EXPECT_EQ(shot.pixelColor(c.x + 6, c.cover_cy - 80), QColor(45, 45, 45));
}

TEST(AlbumGrid, PlaceholderIsARoundedGreySquareMadeOnce) {
    GridFixture f;
    const QPixmap& a = f.grid->get_dummy_photo();
    const QImage img = a.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.size(), QSize(140, 140));
    EXPECT_EQ(img.pixel(70, 70), qRgba(45, 45, 45, 255));
    // The outermost corner is cut away by the rounding, while (12, 12) already lies inside the
    // shape.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(12, 12)), 255);
    // An equal cache key means it is the same pixmap and not a second one drawn alike. Later tests
    // use this key to recognise a card without a cover.
    EXPECT_EQ(f.grid->get_dummy_photo().cacheKey(), a.cacheKey());
}

TEST(AlbumGrid, PreloadReadsEachAlbumsFirstFileOnceAndFolderRemovalClears) {
    GridFixture f;
    f.set_songs({song(1, "Covered", "a", "/m/c1.mp3"), song(2, "Covered", "a", "/m/c2.mp3"),
                 song(3, "Broken", "b", "/m/b.mp3"), song(4, "Bare", "c", "/m/n.mp3"),
                 song(5, "", "d", "/m/u.mp3")});
    f.covers["/m/c1.mp3"] = jpg_bytes();
    f.covers["/m/c2.mp3"] = std::nullopt;  // the second file is never looked at
    // Bytes that are there but are no picture: the album must end up with the placeholder, like
    // one without any cover.
    f.covers["/m/b.mp3"] = std::string("garbage");
    f.grid->show_album_grid_view();
    const qint64 dummy = f.grid->get_dummy_photo().cacheKey();
    for (const auto& c : f.layout().cards) EXPECT_EQ(f.grid->cover_pixmap(c.album).cacheKey(), dummy);

    ASSERT_TRUE(f.preload_and_wait());
    std::vector<std::string> reads = f.read_log();
    // Several threads read, so the order of the log is not fixed.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"/m/b.mp3", "/m/c1.mp3", "/m/n.mp3", "/m/u.mp3"}));
    const auto& cache = f.grid->album_grid_image_cache();
    // Albums without a usable cover get an entry too, marked by has_cover. That entry is what
    // keeps the second preload below from trying them again.
    ASSERT_EQ(cache.size(), 4u);
    ASSERT_TRUE(cache.count("Unknown"));
    EXPECT_TRUE(cache.at("Covered").has_cover);
    for (const char* placeholder : {"Broken", "Bare", "Unknown"})
        EXPECT_FALSE(cache.at(placeholder).has_cover);
    const QPixmap covered = f.grid->cover_pixmap("Covered");
    EXPECT_NE(covered.cacheKey(), dummy);
    EXPECT_EQ(covered.size(), QSize(140, 140));

    // A second preload tries nothing again.
    f.grid->preload_album_images_bg();
    EXPECT_FALSE(f.grid->is_preloading());
    EXPECT_EQ(f.read_log().size(), 4u);

    f.grid->render_album_grid();
    for (const auto& c : f.layout().cards)
        EXPECT_EQ(f.grid->cover_pixmap(c.album).cacheKey() == dummy, c.album != "Covered") << c.album;

    // Folder removal: every card shows the placeholder until the next preload.
    f.grid->clear_album_grid_image_cache();
    f.grid->render_album_grid();
    for (const auto& c : f.layout().cards) EXPECT_EQ(f.grid->cover_pixmap(c.album).cacheKey(), dummy);
    EXPECT_EQ(f.grid->get_dummy_photo().cacheKey(), dummy);
    ASSERT_TRUE(f.preload_and_wait());
    EXPECT_EQ(f.read_log().size(), 8u);
}

TEST(AlbumGrid, ForgottenAlbumsAloneAreReadAgainByTheNextPreload) {
    GridFixture f;
    f.set_songs({song(1, "Covered", "a", "/m/c1.mp3"), song(2, "Broken", "b", "/m/b.mp3")});
    f.covers["/m/c1.mp3"] = jpg_bytes();
    f.covers["/m/b.mp3"] = std::string("garbage");
    f.grid->show_album_grid_view();
    ASSERT_TRUE(f.preload_and_wait());
    const qint64 covered = f.grid->cover_pixmap("Covered").cacheKey();
    ASSERT_FALSE(f.grid->album_grid_image_cache().at("Broken").has_cover);

    // The file now carries a real cover; a forgotten album nobody knows is no harm.
    f.covers["/m/b.mp3"] = jpg_bytes();
    f.grid->forget_album_covers({"Broken", "Nowhere"});
    ASSERT_TRUE(f.preload_and_wait());
    // Two reads from the first preload and one more for "Broken". "Covered" was not forgotten, so
    // its file is left alone.
    EXPECT_EQ(f.read_log().size(), 3u);
    EXPECT_EQ(f.read_log().back(), "/m/b.mp3");
    EXPECT_TRUE(f.grid->album_grid_image_cache().at("Broken").has_cover);
    EXPECT_EQ(f.grid->cover_pixmap("Covered").cacheKey(), covered);  // kept, not made again
}

TEST(AlbumGrid, PreloadLeavesTheInterfaceFreeAndHandsCoversOverInAlbumOrder) {
    GridFixture f;
    std::vector<Song> songs;
    for (int i = 0; i < 300; ++i) {
        const std::string path = "/m/" + std::to_string(i) + ".mp3";
        songs.push_back(song(i + 1, "Album " + std::to_string(1000 - i), "a", path));  // not name order
        f.covers[path] = jpg_bytes();
        // 128 is the size of a batch. With the remaining 172 reads held, anything that arrives
        // must come from the first batch.
        if (i >= 128) f.held.insert(path);  // all but the first batch wait
    }
    f.set_songs(songs);
    f.show_at(1000, 600);
    f.grid->show_album_grid_view();
    QApplication::processEvents();

    const auto t0 = std::chrono::steady_clock::now();
    f.grid->preload_album_images_bg();
    // The reads cannot finish while they are held, so a call that waited for them would not come
    // back in time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));  // returns at once
    EXPECT_TRUE(f.grid->is_preloading());
    bool ready = false;
    QObject::connect(f.grid, &AlbumGrid::album_covers_ready, [&] { ready = true; });

    // The first batch comes in while the rest is still being read; it is
    // the first albums in library order, whatever their names.
    ASSERT_TRUE(f.pump_until([&] { return f.grid->album_grid_image_cache().size() >= 128; }));
    // One more round of events gives a cover from beyond the batch the chance to show up before
    // the count is taken as exact.
    QApplication::processEvents();
    EXPECT_EQ(f.grid->album_grid_image_cache().size(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(f.grid->album_grid_image_cache().count("Album " + std::to_string(1000 - i)));
    EXPECT_FALSE(ready);
    // The canvas already paints a received cover: the first card (Album
    // 1000) has its own, the second (Album 701, second batch) the placeholder.
    const GridCard& a = f.layout().cards[0];
    const GridCard& b = f.layout().cards[1];
    ASSERT_EQ(a.album, "Album 1000");
    ASSERT_EQ(b.album, "Album 701");
    const QImage shot = f.grid->canvas()->grab().toImage();
    EXPECT_NE(shot.pixelColor(a.cover_cx, a.cover_cy), QColor(45, 45, 45));
    EXPECT_EQ(shot.pixelColor(b.cover_cx, b.cover_cy), QColor(45, 45, 45));

    f.release();
    ASSERT_TRUE(f.pump_until([&] { return ready; }));
    EXPECT_FALSE(f.grid->is_preloading());
    EXPECT_EQ(f.grid->album_grid_image_cache().size(), 300u);
    const QImage after = f.grid->canvas()->grab().toImage();
    // The covers come from the same picture, so the second card's centre must now have the colour
    // the first card had before.
    EXPECT_EQ(after.pixelColor(b.cover_cx, b.cover_cy), shot.pixelColor(a.cover_cx, a.cover_cy));
}

TEST(AlbumGrid, CardsOnScreenGetTheirCoversBeforeTheRest) {
    GridFixture f;
    std::vector<Song> songs;
    // Library order is the reverse of the grid's: the cards on screen are
    // the albums an album-order preload comes to last.
    for (int i = 0; i < 400; ++i) {
        const std::string path = "/m/" + std::to_string(i) + ".mp3";
        songs.push_back(song(i + 1, "Album " + std::to_string(1399 - i), "a", path));
        f.covers[path] = jpg_bytes();
    }
    f.set_songs(songs);
    f.show_at(1000, 600);
    f.grid->show_album_grid_view();
    QApplication::processEvents();
    // These point into the canvas's current layout, so nothing may render or resize the grid while
    // they are in use.
    std::vector<const GridCard*> shown;
    for (const GridCard& c : f.layout().cards)
        if (c.cover_cy + GRID_COVER_SIDE / 2 <= f.grid->canvas()->height()) shown.push_back(&c);
    ASSERT_GE(shown.size(), 5u);
    std::set<std::string> shown_files;
    for (const GridCard* c : shown)
        shown_files.insert("/m/" + std::to_string(1399 - std::stoi(std::string(c->album.substr(6)))) +
                           ".mp3");
    // Every other read waits: only covers asked for by the screen can come.
    for (const auto& [path, cover] : f.covers)
        if (!shown_files.count(path)) f.held.insert(path);

    f.grid->preload_album_images_bg();
    auto all_shown_have_covers = [&] {
        // Grabbing paints the canvas on each poll, so the cards on screen are painted again as
        // covers come in. A grey centre means that the card still has its placeholder.
        const QImage shot = f.grid->canvas()->grab().toImage();
        for (const GridCard* c : shown)
            if (shot.pixelColor(c->cover_cx, c->cover_cy) == QColor(45, 45, 45)) return false;
        return true;
    };
    ASSERT_TRUE(f.pump_until(all_shown_have_covers));
    EXPECT_TRUE(f.grid->is_preloading());
    // Each file read once, whichever lane took it.
    f.release();
    ASSERT_TRUE(f.pump_until([&] { return !f.grid->is_preloading(); }));
    const auto reads = f.read_log();
    EXPECT_EQ(reads.size(), 400u);
    // Equal counts for the log and for the set of its paths mean that no file was read twice.
    EXPECT_EQ(std::set<std::string>(reads.begin(), reads.end()).size(), 400u);
    EXPECT_EQ(f.grid->album_grid_image_cache().size(), 400u);
}

// How the albums were gathered before the scan's completion asks for the
// covers: not at all, at the library's load and still under way, or at the
// load and done.
enum class GatheredAtLoad { no, under_way, done };

// Compares the grid with the plain functions while its albums are gathered on another thread, from
// each of the three starting points. It checks cards, positions and reads, then swaps the library
// in the middle of a preload.
void check_albums_gathered_off_the_interface_thread(GatheredAtLoad gathered) {
    SCOPED_TRACE(static_cast<int>(gathered));
    GridFixture f({}, true);
    std::vector<Song> songs;
    for (int i = 0; i < 600; ++i) {
        const std::string path = "/m/" + std::to_string(i) + ".mp3";
        // Albums in runs and scattered, some without a name or an artist.
        const int a = i % 7 == 0 ? (i * 13) % 60 : i / 10;
        // The 600 songs spread over 60 album numbers, mostly in runs of ten, with each seventh
        // song thrown elsewhere. Number 5 loses its name and so becomes "Unknown".
        songs.push_back(song(i + 1, a == 5 ? "" : "Album " + std::to_string(a),
                             i % 11 == 0 ? "" : "art" + std::to_string(i % 17), path));
        f.covers[path] = jpg_bytes();
    }
    // The grid gets its own constant copy. `songs` stays free to be edited for the reload further
    // down.
    f.shared = std::make_shared<const std::vector<Song>>(songs);
    f.order = std::vector<std::size_t>{};
    // Counts from 599 down to 0; testing before decrementing keeps the unsigned index from
    // wrapping. In the reversed order a card's artist comes from the album's last library song,
    // while its cover still comes from the first, so mixing up the two orders would show.
    for (std::size_t i = songs.size(); i-- > 0;) f.order->push_back(i);
    // Works out the cards the slow way from the present songs and canvas width. It includes artist
    // and position, so a right album in a wrong place counts as a difference.
    auto expected_cards = [&] {
        const auto groups = group_grid_albums(
            collect_grid_albums(f.filtered_songs()),
            [](const std::string& n) { return get_header_category(n, nullptr); },
            [](const std::string& c) { return category_sort_key(c); });
        std::vector<std::string> out;
        for (const auto& c : layout_album_grid(groups, f.grid->canvas()->width()).cards)
            out.push_back(std::string(c.album) + "/" + c.shown_artist() + "@" + std::to_string(c.x) + "," +
                          std::to_string(c.top));
        return out;
    };
    auto cards = [&] {
        std::vector<std::string> out;
        for (const auto& c : f.layout().cards)
            out.push_back(std::string(c.album) + "/" + c.shown_artist() + "@" + std::to_string(c.x) + "," +
                          std::to_string(c.top));
        return out;
    };
    f.show_at(1000, 600);
    if (gathered != GatheredAtLoad::no) f.grid->gather_albums();
    if (gathered == GatheredAtLoad::done) {
        // Gives the gathering a fixed 300 ms to finish. Gathering alone must neither count as
        // preloading nor read a file.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(f.grid->is_preloading());  // gathered, and no cover asked for yet
        EXPECT_TRUE(f.read_log().empty());
    }
    // The grid pressed while the albums are being gathered.
    f.grid->preload_album_images_bg();
    EXPECT_TRUE(f.grid->is_preloading());
    f.grid->show_album_grid_view();
    // The cards must be right as soon as the view opens, with no events run in between, even if
    // the gathering has not finished.
    EXPECT_EQ(cards(), expected_cards());
    ASSERT_TRUE(f.pump_until([&] { return !f.grid->is_preloading(); }));
    const auto first = first_file_per_album(*f.shared);
    auto reads = f.read_log();
    std::sort(reads.begin(), reads.end());
    std::vector<std::string> want;
    for (const auto& e : first) want.push_back(e.filepath);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(reads, want);  // each album's first file, once
    EXPECT_EQ(f.grid->album_grid_image_cache().size(), first.size());

    // A reload while the albums are gathered: the covers are those of the
    // new library's albums, the stale gathering is dropped.
    f.grid->clear_album_grid_image_cache();
    // Starts a preload for the old library which the next lines make out of date before any events
    // have run.
    f.grid->preload_album_images_bg();
    for (Song& s : songs) s.album = "New " + s.album;
    f.shared = std::make_shared<const std::vector<Song>>(songs);
    ++f.stamp;
    // Asking again must begin anew for the new library although the earlier preload may still be
    // under way.
    f.grid->preload_album_images_bg();
    ASSERT_TRUE(f.pump_until([&] { return !f.grid->is_preloading(); }));
    std::set<std::string> got;
    for (const auto& [album, cover] : f.grid->album_grid_image_cache()) got.insert(album);
    std::set<std::string> new_albums;
    for (const auto& e : first_file_per_album(songs)) new_albums.insert(e.album);
    // Comparing the full sets catches both a missing new album and an old one that slipped in from
    // the first preload.
    EXPECT_EQ(got, new_albums);
    f.grid->render_album_grid();
    EXPECT_EQ(cards(), expected_cards());
}

TEST(AlbumGrid, AlbumsGatheredOffTheInterfaceThreadGiveTheSameGridAndCovers) {
    for (const auto gathered : {GatheredAtLoad::no, GatheredAtLoad::under_way, GatheredAtLoad::done})
        check_albums_gathered_off_the_interface_thread(gathered);
}

TEST(AlbumGrid, FolderRemovalDuringAPreloadDropsTheCoversStillOnTheirWay) {
    GridFixture f;
    f.set_songs({song(1, "One", "a", "/m/1.mp3"), song(2, "Two", "a", "/m/2.mp3")});
    f.covers["/m/1.mp3"] = f.covers["/m/2.mp3"] = jpg_bytes();
    f.held = {"/m/1.mp3", "/m/2.mp3"};
    f.grid->preload_album_images_bg();
    // Waits until a reader thread really sits in a held read, so the clearing below hits a preload
    // with work in progress.
    ASSERT_TRUE(f.pump_until([&] { return !f.read_log().empty(); }));
    f.grid->clear_album_grid_image_cache();
    // Clearing ends the preload as far as the grid is concerned, although the reads themselves are
    // still blocked.
    EXPECT_FALSE(f.grid->is_preloading());
    f.release();
    // Whatever the stale preload still hands over is dropped.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(f.grid->album_grid_image_cache().empty());
    // The next preload reads both again.
    ASSERT_TRUE(f.preload_and_wait());
    EXPECT_EQ(f.grid->album_grid_image_cache().size(), 2u);
    EXPECT_TRUE(f.grid->album_grid_image_cache().at("Two").has_cover);
}

TEST(AlbumGrid, DecodedCoversStayFewWhateverTheLibrarySize) {
    GridFixture f;
    std::vector<Song> songs;
    for (int i = 0; i < 400; ++i) {
        const std::string path = "/m/" + std::to_string(i) + ".mp3";
        songs.push_back(song(i + 1, "Album " + std::to_string(i), "a", path));
        f.covers[path] = jpg_bytes();
    }
    f.set_songs(songs);
    ASSERT_TRUE(f.preload_and_wait());
    // Looked up first, so it is the oldest decoded cover when the loop below goes through all 400
    // albums.
    const qint64 first = f.grid->cover_pixmap("Album 0").cacheKey();
    for (int i = 0; i < 400; ++i) f.grid->cover_pixmap("Album " + std::to_string(i));
    EXPECT_LE(f.grid->decoded_cover_count(), AlbumGrid::DECODED_COVER_LIMIT);
    // A recently painted one is kept; the first, dropped, is decoded anew.
    const qint64 last = f.grid->cover_pixmap("Album 399").cacheKey();
    // The same key twice means the decoded pixmap was reused. For "Album 0" below, a new key shows
    // that it was dropped and decoded again from the entry that is still in the cache.
    EXPECT_EQ(f.grid->cover_pixmap("Album 399").cacheKey(), last);
    EXPECT_NE(f.grid->cover_pixmap("Album 0").cacheKey(), first);
}

TEST(AlbumGrid, CoversMadeOnceComeFromTheCoverCacheAtLaterStarts) {
    test::TempDir dir;
    const std::string cache_file = (dir.path() / COVER_CACHE_FILE).string();
    const std::string a = (dir.path() / "a.mp3").string(), b = (dir.path() / "b.mp3").string(),
                      c = (dir.path() / "c.mp3").string();
    // The files have to exist on disk because the cache file keys its rows to a stamp of the file.
    // Their content does not matter: covers come from the fixture's reader.
    for (const auto& p : {a, b, c}) test::write_file_bytes(p, "audio " + p);
    const std::vector<Song> songs = {song(1, "A", "x", a), song(2, "B", "x", b), song(3, "C", "x", c)};
    // One usable cover, one file without any and one with broken bytes. The answer "no cover" has
    // to be remembered as well, or b and c would be read at each start.
    auto fill = [&](GridFixture& f) {
        f.set_songs(songs);
        f.covers[a] = jpg_bytes();
        f.covers[b] = std::nullopt;
        f.covers[c] = std::string("garbage");
    };
    auto pixels = [](GridFixture& f, const std::string& album) {
        return f.grid->cover_pixmap(album).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Today's covers, kept in memory only.
    GridFixture plain;
    fill(plain);
    ASSERT_TRUE(plain.preload_and_wait());
    const QImage want = pixels(plain, "A");

    {
        // Each start has its own scope, so one fixture is gone before the next opens the same
        // cache file.
        GridFixture first(cache_file);
        fill(first);
        ASSERT_TRUE(first.preload_and_wait());
        EXPECT_EQ(first.read_log().size(), 3u);
        EXPECT_EQ(pixels(first, "A"), want);
    }
    {
        // The next start decodes nothing and shows the same pixels.
        GridFixture again(cache_file);
        fill(again);
        ASSERT_TRUE(again.preload_and_wait());
        EXPECT_TRUE(again.read_log().empty());
        const auto& cache = again.grid->album_grid_image_cache();
        ASSERT_EQ(cache.size(), 3u);
        EXPECT_TRUE(cache.at("A").has_cover);
        EXPECT_FALSE(cache.at("B").has_cover);
        EXPECT_FALSE(cache.at("C").has_cover);
        EXPECT_EQ(pixels(again, "A"), want);
        const qint64 dummy = again.grid->get_dummy_photo().cacheKey();
        EXPECT_EQ(again.grid->cover_pixmap("B").cacheKey(), dummy);
    }
    {
        // Cards painted while the preload is still busy with other covers
        // take theirs from the cache already.
        const std::string d = (dir.path() / "d.mp3").string();
        test::write_file_bytes(d, "audio, new");
        GridFixture busy(cache_file);
        fill(busy);
        // Replaces the three songs that fill() has just set with the same ones plus the new file.
        busy.set_songs({songs[0], songs[1], songs[2], song(4, "D", "x", d)});
        busy.covers[d] = jpg_bytes();
        busy.held = {d};  // the batch waits for this new file's cover
        busy.grid->preload_album_images_bg();
        ASSERT_TRUE(busy.pump_until([&] { return !busy.read_log().empty(); }));
        EXPECT_TRUE(busy.grid->is_preloading());
        EXPECT_EQ(pixels(busy, "A"), want);
        // D is the one file without a row, and its read is held, so its card can show nothing but
        // the placeholder for now.
        EXPECT_EQ(busy.grid->cover_pixmap("D").cacheKey(), busy.grid->get_dummy_photo().cacheKey());
        busy.release();
        ASSERT_TRUE(busy.pump_until([&] { return !busy.grid->is_preloading(); }));
        EXPECT_EQ(pixels(busy, "A"), want);
        EXPECT_NE(busy.grid->cover_pixmap("D").cacheKey(), busy.grid->get_dummy_photo().cacheKey());
    }
    // A file that changed is read again, and only it.
    test::write_file_bytes(b, "audio, retagged");
    {
        GridFixture changed(cache_file);
        fill(changed);
        changed.covers[b] = jpg_bytes();
        ASSERT_TRUE(changed.preload_and_wait());
        EXPECT_EQ(changed.read_log(), std::vector<std::string>{b});
        EXPECT_TRUE(changed.grid->album_grid_image_cache().at("B").has_cover);
    }
    // A song that left the library takes its row along.
    {
        GridFixture fewer(cache_file);
        fill(fewer);
        fewer.set_songs({songs[0], songs[1]});
        ASSERT_TRUE(fewer.preload_and_wait());
        EXPECT_TRUE(fewer.read_log().empty());
    }
    CoverCache cache(cache_file);
    // Rows for a and b remain. Those of c and of d, added by the busy start, are gone because the
    // last library did not contain them.
    EXPECT_EQ(cache.row_count(), 2u);
    // The file c still exists and is asked for with its present stamp, so finding nothing means
    // that the row was removed and not merely outdated.
    EXPECT_FALSE(cache.find(c, GRID_COVER_SIDE, *stamp_of(c)));
}

TEST(AlbumGridCovers, CachedCardDecodesToTheSameCardPixelForPixel) {
    // The fixture cover, and cases a lossy form would change: one-pixel
    // colour checks, and noise with half-transparent pixels.
    QImage stripes(140, 140, QImage::Format_ARGB32);
    QImage noise(300, 300, QImage::Format_ARGB32);
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 140; ++x)
            stripes.setPixel(x, y, (x + y) % 2 ? qRgb(230, 20, 40) : qRgb(20, 60, 240));
    // A fixed seed gives the same noise in each run. The arithmetic is unsigned and wraps round,
    // which is well defined.
    std::uint32_t seed = 12345;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The left half is opaque and the right half has alpha from 128 to 255, so both kinds
            // of pixel go through scaling and encoding.
            noise.setPixel(x, y,
                           qRgba(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255,
                                 x < 150 ? 255 : 128 + int(seed & 127)));
        }
    // PNG keeps pixels and transparency exactly, so no loss is added before the card is made.
    auto png_of = [](const QImage& img) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return png.toStdString();
    };
    struct Case {
        const char* name;
        std::string bytes;
        int side, radius;
    };
    const std::vector<Case> cases = {{"photo", jpg_bytes(), 140, 12},
                                     {"stripes", png_of(stripes), 140, 12},
                                     {"noise", png_of(noise), 140, 12},
                                     {"noise at twice the density", png_of(noise), 280, 24}};
    for (const auto& c : cases) {
        const auto want = image::make_rounded_cover(c.bytes, c.side, c.radius);
        ASSERT_TRUE(want) << c.name;
        const QByteArray compact = encode_cached_card(*want);
        ASSERT_FALSE(compact.isEmpty()) << c.name;
        const QImage got = decode_cached_card(compact);
        ASSERT_EQ(got.size(), QSize(c.side, c.side)) << c.name;
        // QImage's comparison looks at the format as well as the pixels, so the expected card is
        // brought to the format the decoder returns.
        EXPECT_EQ(got, want->convertToFormat(QImage::Format_ARGB32)) << c.name;
    }
    // Bad bytes, and pictures that are no card of the grid's.
    QImage wide(200, 140, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QImage small(100, 100, QImage::Format_ARGB32);
    small.fill(Qt::red);
    // An image that is not square, one of 100 a side and bytes of the wrong kind must all come
    // back as a null image, which a caller can test for. Sides of 140 and 280 were accepted above.
    for (const QByteArray& bad : {QByteArray("not a png"), QByteArray(), encode_cached_card(wide),
                                  encode_cached_card(small), QByteArray::fromStdString(jpg_bytes())})
        EXPECT_TRUE(decode_cached_card(bad).isNull());
}

TEST(AlbumGridCovers, ManyAlbumsLoadInParallelInOrder) {
    std::vector<std::string> files;
    // Each third file, starting with the first, has a cover. The regular pattern makes a result in
    // the wrong slot visible.
    for (int i = 0; i < 64; ++i) files.push_back(i % 3 == 0 ? "cover" : "none");
    const auto images = load_album_covers(
        files,
        [](const std::string& p) {
            return p == "cover" ? std::optional<std::string>(jpg_bytes()) : std::nullopt;
        },
        8);
    // There is one slot per file, and a file without a cover leaves its slot empty instead of
    // closing the gap, so slot i belongs to file i whichever read ends first.
    ASSERT_EQ(images.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(images[i].has_value(), i % 3 == 0) << i;
        if (images[i]) EXPECT_EQ(images[i]->size(), QSize(140, 140));
    }
}

}  // namespace
}  // namespace velmora
