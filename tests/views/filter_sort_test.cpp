// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/filter_sort.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/views/views_test_util.h"
#include "views/sort_order_follower.h"
#include "views/toolbar_menus.h"

namespace velmora {
namespace {

Song song(std::int64_t id, std::string title, std::string album = "", std::string artist = "",
          std::string genre = "") {
    Song s;
    s.id = s.original_idx = id;
    s.filepath = "/m/" + std::to_string(id);
    s.title = std::move(title);
    s.album = std::move(album);
    s.artist = std::move(artist);
    s.genre = std::move(genre);
    return s;
}

std::vector<std::int64_t> ids(const std::vector<const Song*>& v) {
    std::vector<std::int64_t> out;
    for (auto* s : v) out.push_back(s->id);
    return out;
}

FilterSortState sorted(std::string column, bool asc) {
    FilterSortState st;
    st.current_sort_column = std::move(column);
    st.sort_ascending = asc;
    return st;
}

FilterSortState filtered(std::string target, std::string value, std::string column = "track",
                         bool asc = true) {
    FilterSortState st = sorted(std::move(column), asc);
    st.current_filter_target = std::move(target);
    st.current_filter_value = std::move(value);
    return st;
}

TEST(GetFilteredSongs, CasesTable) {
    // Titles that pin down code-point order: upper before lower, "10" before
    // "9", the empty text first, U+FF5E before U+1F600 (UTF-16 order would
    // put the surrogate pair first), Latin before kana before kanji.
    const std::vector<Song> ordering = {
        song(1, "b"),  song(2, "B"),          song(3, "9"),           song(4, "10"),
        song(5, ""),   song(6, "\U0001F600"), song(7, "\uFF5E"),      song(8, "あ"),
        song(9, "漢"), song(10, "\u00E9"),    song(11, "\U00010000"),
    };
    // Ties: equal titles keep library order in both directions.
    const std::vector<Song> ties = {song(1, "B", "x"), song(2, "A", "y"), song(3, "B", "z"),
                                    song(4, "A", "w")};
    // Filter values that differ only by case or surrounding spaces.
    const std::vector<Song> genres = {
        song(1, "t1", "al", "ar", "Rock"),  song(2, "t2", "al", "ar", "rock"),
        song(3, "t3", "al", "ar", " Rock"), song(4, "t4", "al", "Rock", "Jazz"),
        song(5, "t5", "al", "ar", "Rock "), song(6, "t6", "al", "ar", "Rock"),
    };
    const std::vector<Song> artists = {song(1, "c", "", "X"), song(2, "a", "", "Y"), song(3, "b", "", "X"),
                                       song(4, "a", "", "X")};

    struct Case {
        const char* name;
        const std::vector<Song>* songs;
        FilterSortState state;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Song> empty;
    // A library not in id order: the track sort puts it in order.
    const std::vector<Song> shuffled = {song(3, "c"), song(1, "a"), song(2, "b")};
    const std::vector<Case> cases = {
        {"track ascending out of id order", &shuffled, sorted("track", true), {1, 2, 3}},
        {"track descending out of id order", &shuffled, sorted("track", false), {3, 2, 1}},
        {"empty library", &empty, FilterSortState{}, {}},
        {"empty library with filter", &empty, filtered("ジャンル", "Rock", "title", false), {}},
        {"track ascending is library order", &ties, sorted("track", true), {1, 2, 3, 4}},
        {"track descending is library order reversed", &ties, sorted("track", false), {4, 3, 2, 1}},
        {"title ascending keeps ties in library order", &ties, sorted("title", true), {2, 4, 1, 3}},
        {"title descending keeps ties in library order", &ties, sorted("title", false), {1, 3, 2, 4}},
        {"album ascending", &ties, sorted("album", true), {4, 1, 2, 3}},
        {"code-point order ascending", &ordering, sorted("title", true), {5, 4, 3, 2, 1, 10, 8, 9, 7, 11, 6}},
        {"code-point order descending",
         &ordering,
         sorted("title", false),
         {6, 11, 7, 9, 8, 10, 1, 2, 3, 4, 5}},
        {"missing field sorts as empty text", &artists, sorted("album", true), {1, 2, 3, 4}},
        {"exact value only: no case folding, no trimming", &genres, filtered("ジャンル", "Rock"), {1, 6}},
        {"lower-case value is its own value", &genres, filtered("ジャンル", "rock"), {2}},
        {"leading space is part of the value", &genres, filtered("ジャンル", " Rock"), {3}},
        {"filter on artist field", &genres, filtered("アーティスト", "Rock"), {4}},
        {"label outside the map filters on genre", &genres, filtered("bogus", "Jazz"), {4}},
        {"value nobody has gives nothing", &genres, filtered("ジャンル", "Metal"), {}},
        {"empty value keeps all", &genres, filtered("ジャンル", ""), {1, 2, 3, 4, 5, 6}},
        {"filter then sort descending with ties",
         &artists,
         filtered("アーティスト", "X", "title", false),
         {1, 3, 4}},
        {"filter then sort ascending", &artists, filtered("アーティスト", "X", "title", true), {4, 3, 1}},
        {"filter on title", &artists, filtered("タイトル", "a", "track", false), {4, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(get_filtered_songs(*c.songs, c.state)), c.expected) << c.name;
    }
}

// The sort compares leading bytes as numbers before it looks at the texts;
// texts that agree on those bytes, end inside them, hold NUL or bytes above
// 0x7F must still come out in plain byte order with ties in library order.
TEST(GetFilteredSongs, LongCommonBeginningsSortAsTheirTexts) {
    const std::string p16 = "0123456789abcdef";
    const std::vector<std::string> titles = {
        p16 + "b",
        p16 + "a",
        p16,
        p16 + "a",  // tie with the second
        "0123456789abcde",
        std::string("0123456789abcde\0", 16),
        std::string("0123456789abcde\0x", 17),
        "01234567",
        "0123456",
        std::string("01234567\0", 9),
        p16 + "\xC3\xA9",  // é after every ASCII continuation
        p16 + "z",
        "01234567" + std::string("\xE3\x81\x82"),
        "",
        std::string(1, '\0'),
        p16 + p16 + "b",
        p16 + p16 + "a",
    };
    // Plus random texts over a tiny alphabet, so that many share long beginnings.
    std::vector<std::string> all_titles = titles;
    unsigned seed = 12345;
    for (int i = 0; i < 400; ++i) {
        std::string t;
        seed = seed * 1103515245u + 12345u;
        const unsigned len = (seed >> 16) % 24;
        for (unsigned k = 0; k < len; ++k) {
            seed = seed * 1103515245u + 12345u;
            const char alphabet[] = {'a', 'b', '\0', '\xE3', '\x7F', '\x80'};
            t.push_back(alphabet[(seed >> 16) % 6]);
        }
        all_titles.push_back(t);
    }
    std::vector<Song> songs;
    for (std::size_t i = 0; i < all_titles.size(); ++i)
        songs.push_back(song(std::int64_t(i) + 1, all_titles[i]));

    for (bool asc : {true, false}) {
        std::vector<const Song*> expected;
        for (const auto& s : songs) expected.push_back(&s);
        std::stable_sort(expected.begin(), expected.end(), [asc](const Song* a, const Song* b) {
            return asc ? a->title < b->title : b->title < a->title;
        });
        EXPECT_EQ(ids(get_filtered_songs(songs, sorted("title", asc))), ids(expected)) << asc;
    }
}

TEST(GetFilteredSongs, SharesRecordsWithTheLibrary) {
    const std::vector<Song> all = {song(1, "z"), song(2, "a")};
    const auto out = get_filtered_songs(all, sorted("title", true));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], &all[1]);
    EXPECT_EQ(out[1], &all[0]);
}

TEST(FilterField, MapAndFallback) {
    EXPECT_EQ(filter_field_of("タイトル"), &Song::title);
    EXPECT_EQ(filter_field_of("アルバム"), &Song::album);
    EXPECT_EQ(filter_field_of("アーティスト"), &Song::artist);
    EXPECT_EQ(filter_field_of("ジャンル"), &Song::genre);
    EXPECT_EQ(filter_field_of("title"), &Song::genre);
    EXPECT_EQ(filter_field_of(""), &Song::genre);
}

TEST(HeaderTitles, MarkFollowsTheSortState) {
    using T = std::vector<std::string>;
    struct Case {
        FilterSortState state;
        T expected;
    };
    const std::vector<Case> cases = {
        {FilterSortState{}, T{"曲順 ▲", "タイトル", "アルバム", "アーティスト", "ジャンル"}},
        {sorted("track", false), T{"曲順 ▼", "タイトル", "アルバム", "アーティスト", "ジャンル"}},
        {sorted("title", true), T{"曲順", "タイトル ▲", "アルバム", "アーティスト", "ジャンル"}},
        {sorted("genre", false), T{"曲順", "タイトル", "アルバム", "アーティスト", "ジャンル ▼"}},
    };
    for (const auto& c : cases) EXPECT_EQ(header_titles(c.state), c.expected) << c.state.current_sort_column;
}

TEST(HeadingPress, TitleTwiceThenAlbum) {
    FilterSortState st;
    apply_heading_press(st, "title");
    EXPECT_EQ(st.current_sort_column, "title");
    EXPECT_TRUE(st.sort_ascending);
    EXPECT_EQ(header_titles(st)[1], "タイトル ▲");
    apply_heading_press(st, "title");
    EXPECT_FALSE(st.sort_ascending);
    EXPECT_EQ(header_titles(st)[1], "タイトル ▼");
    apply_heading_press(st, "album");
    EXPECT_EQ(st.current_sort_column, "album");
    EXPECT_TRUE(st.sort_ascending);
    EXPECT_EQ(header_titles(st)[1], "タイトル");
    EXPECT_EQ(header_titles(st)[2], "アルバム ▲");
}

TEST(HeadingPress, HitTestTable) {
    // art 0-89, track 90-134, title 135-374; grip margin 4.
    const std::vector<SectionSpan> spans = {{0, 90}, {90, 45}, {135, 240}};
    struct Case {
        int x;
        ListRegion region;
        int column;
        std::optional<std::string_view> sort;
    };
    const std::vector<Case> cases = {
        {45, ListRegion::Heading, 0, std::nullopt},  // art heading cannot sort
        {0, ListRegion::Heading, 0, std::nullopt},   // no separator before the first heading
        {110, ListRegion::Heading, 1, "track"},
        {250, ListRegion::Heading, 2, "title"},
        {86, ListRegion::Heading, 0, std::nullopt},     // just outside the grip
        {87, ListRegion::Separator, -1, std::nullopt},  // right end of the art heading
        {89, ListRegion::Separator, -1, std::nullopt},
        {90, ListRegion::Separator, -1, std::nullopt},  // left end of the track heading
        {93, ListRegion::Separator, -1, std::nullopt},
        {94, ListRegion::Heading, 1, "track"},
        {374, ListRegion::Separator, -1, std::nullopt},  // right end of the last heading
        {375, ListRegion::Nothing, -1, std::nullopt},    // empty heading area
        {-1, ListRegion::Nothing, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        const HeaderHit hit = header_hit_at(c.x, spans, 4);
        EXPECT_EQ(hit.region, c.region) << "x=" << c.x;
        EXPECT_EQ(hit.display_column, c.column) << "x=" << c.x;
        EXPECT_EQ(sort_column_for_press(hit.region, hit.display_column), c.sort) << "x=" << c.x;
    }
}

TEST(HeadingPress, OnlyAHeadingSorts) {
    for (int col = 0; col <= 6; ++col) {
        for (auto region : {ListRegion::Separator, ListRegion::Cell, ListRegion::Tree, ListRegion::Nothing})
            EXPECT_EQ(sort_column_for_press(region, col), std::nullopt) << col;
    }
    EXPECT_EQ(sort_column_for_press(ListRegion::Heading, 0), std::nullopt);
    EXPECT_EQ(sort_column_for_press(ListRegion::Heading, 5), "genre");
    EXPECT_EQ(sort_column_for_press(ListRegion::Heading, 6), std::nullopt);
}

// The kept result must never outlive what it was made from: each change of
// the state or of the library gives the fresh result, and asking again
// without a change gives the same.
TEST(ColumnOrder, KeptOrdersGiveWhatASortGivesForEveryState) {
    // Many ties, shared beginnings past sixteen bytes, empty texts, and
    // enough songs for the sort to run on several threads.
    const std::vector<std::string> words = {
        "",   "a",         "b", "ab", "Ab", "long common beginning one", "long common beginning two",
        "あ", "\U0001F600"};
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{210'000}}) {
        std::vector<Song> all;
        all.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            all.push_back(song(std::int64_t(i + 1), words[(i * 7) % words.size()],
                               words[(i / 3) % words.size()], words[(i * 5 + 1) % words.size()],
                               i % 2 ? "Rock" : ""));
        for (const char* column : {"title", "album", "artist", "genre"}) {
            const auto order = make_column_order(all, column);
            ASSERT_TRUE(order);
            ASSERT_EQ(order->ascending.size(), n);
            for (const bool asc : {true, false})
                for (const auto& st : {sorted(column, asc), filtered("ジャンル", "Rock", column, asc),
                                       filtered("アルバム", "ab", column, asc)}) {
                    const auto want = get_filtered_songs(all, st);
                    EXPECT_EQ(get_filtered_songs(all, st, *order), want)
                        << n << " " << column << " " << asc << " " << st.current_filter_value;
                }
        }
        EXPECT_FALSE(make_column_order(all, "track"));
    }
}

TEST(FilterSortMemo, SortOrdersArePreparedOncePerLibrary) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/1", "b", "X", "A", "Rock"), test::record("/m/2", "a", "Y", "B", "Jazz")});
    FilterSort filter{lib.library};
    int prepared = 0;
    while (filter.prepare_next_sort_order()) ++prepared;
    EXPECT_EQ(prepared, 4);  // title, album, artist, genre
    filter.state() = sorted("title", true);
    EXPECT_EQ(ids(filter.get_filtered_songs()), (std::vector<std::int64_t>{2, 1}));
    // A reload drops them: the new song is sorted in.
    lib.add({test::record("/m/3", "0", "Z", "C", "Rock")});
    EXPECT_TRUE(filter.prepare_next_sort_order());
    filter.state().sort_ascending = false;
    std::vector<std::string> titles;
    for (const Song* s : filter.get_filtered_songs()) titles.push_back(s->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "a", "0"}));
}

TEST(FilterSortMemo, FilterValuesReadOffTheKeptOrdersAreTheCollectedOnes) {
    // Empty texts, ties, texts that begin with another past sixteen bytes, a
    // NUL inside, and byte order beyond ASCII.
    const std::string p16 = "0123456789abcdef";
    const std::vector<std::string> words = {
        "", "b", "a", "B", p16, p16 + "a", p16 + "", std::string("x\0y", 3), "x", "あ", "\U0001F600", "a"};
    test::LibraryFixture lib;
    std::vector<SongRecord> records;
    for (std::size_t i = 0; i < 60; ++i)
        records.push_back(test::record("/m/" + std::to_string(i), words[(i * 7) % words.size()],
                                       words[(i / 3) % words.size()], words[(i * 5 + 1) % words.size()],
                                       words[(i * 11 + 2) % words.size()]));
    lib.add(records);
    FilterSort filter{lib.library};
    for (const bool prepared : {false, true}) {
        if (prepared)
            while (filter.prepare_next_sort_order()) {
            }
        for (const auto& e : FIELD_MAP) {
            const auto want = collect_filter_values(lib.library.all_songs_data(), e.label);
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(filter.filter_values(e.label), want) << e.label << " " << prepared;
        }
    }
    // A reload: the new value is among them.
    lib.add({test::record("/m/new", "0 first", "Al", "Ar", "Zz")});
    EXPECT_EQ(filter.filter_values("タイトル").front(), "0 first");
    EXPECT_EQ(filter.filter_values("ジャンル"),
              collect_filter_values(lib.library.all_songs_data(), "ジャンル"));
}

TEST(FilterSortMemo, FollowsEveryChangeOfStateAndLibrary) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/1", "b", "X", "A", "Rock"), test::record("/m/2", "a", "Y", "A", "Jazz")});
    FilterSort filter{lib.library};
    auto titles = [&] {
        std::vector<std::string> out;
        for (const Song* s : filter.get_filtered_songs()) out.push_back(s->title);
        return out;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> titles;
    };
    const Step steps[] = {
        {"first ask", [] {}, {"b", "a"}},
        {"ask again", [] {}, {"b", "a"}},
        {"sort by title", [&] { filter.state() = sorted("title", true); }, {"a", "b"}},
        {"then descending", [&] { filter.state().sort_ascending = false; }, {"b", "a"}},
        {"filter a genre", [&] { filter.state() = filtered("ジャンル", "Jazz"); }, {"a"}},
        {"another value", [&] { filter.state().current_filter_value = "Rock"; }, {"b"}},
        {"a reload with a new song",
         [&] { lib.add({test::record("/m/3", "c", "Z", "A", "Rock")}); },
         {"b", "c"}},
        {"no filter", [&] { filter.state() = FilterSortState{}; }, {"b", "a", "c"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(titles(), step.titles);
        // Every record pointed to belongs to the library as it is now.
        for (const Song* s : filter.get_filtered_songs()) {
            const auto& all = lib.library.all_songs_data();
            EXPECT_TRUE(s >= all.data() && s < all.data() + all.size());
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Runs the event loop until `done` holds (the follower's worker hands its
// orders over through it), for at most half a minute.
void run_events_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int kept_orders(const FilterSort& filter) {
    int n = 0;
    for (const auto& c : SORT_COLUMNS) n += filter.has_sort_order(c.id) ? 1 : 0;
    return n;
}

// Every state over the library: each sort column both ways, without and with
// a filter of each field.
std::vector<FilterSortState> every_state(const std::vector<Song>& all) {
    std::vector<FilterSortState> out;
    for (const auto& c : SORT_COLUMNS)
        for (const bool asc : {true, false}) {
            out.push_back(sorted(std::string(c.id), asc));
            for (const auto& e : FIELD_MAP) {
                const auto values = collect_filter_values(all, e.label);
                if (!values.empty())
                    out.push_back(
                        filtered(std::string(e.label), values[values.size() / 2], std::string(c.id), asc));
            }
        }
    return out;
}

// Every change of the library, a start's scan that reloaded nothing
// included, leads to every order being made, off the window's thread.
TEST(SortOrderFollower, AnyChangeMakesEveryOrderInIdleMoments) {
    LibraryChange reloaded;
    LibraryChange nothing_new;
    nothing_new.reloaded = false;
    for (const LibraryChange& change : {reloaded, nothing_new}) {
        SCOPED_TRACE(change.reloaded);
        test::LibraryFixture lib;
        lib.add({test::record("/m/1", "b", "X", "A", "Rock"), test::record("/m/2", "a", "Y", "B", "Jazz")});
        FilterSort filter{lib.library};
        QObject owner;
        SortOrderFollower follower(filter, &owner);
        auto kept = [&] { return kept_orders(filter); };
        follower.on_library_changed(change);
        EXPECT_EQ(kept(), 0);  // not within the change itself
        run_events_until([&] { return kept() == 4; });
        EXPECT_EQ(kept(), 4);  // title, album, artist, genre
        EXPECT_FALSE(filter.has_sort_order("track"));
        // A reload drops them until the next change is followed.
        lib.add({test::record("/m/3", "0", "Z", "C", "Rock")});
        EXPECT_EQ(kept(), 0);
        follower.on_library_changed(reloaded);
        run_events_until([&] { return kept() == 4; });
        EXPECT_EQ(kept(), 4);
        filter.state() = sorted("title", true);
        EXPECT_EQ(ids(filter.get_filtered_songs()), (std::vector<std::int64_t>{3, 2, 1}));
    }
}

// The orders the worker makes give every state the rows a sort in place
// gives: ties in library order, texts sharing their first sixteen bytes,
// empty texts, bytes beyond ASCII; and presses made while the worker runs
// (sorted in place) and a reload meanwhile (its stale orders dropped) give
// the same rows too.
TEST(SortOrderFollower, OrdersFromTheWorkerGiveTheRowsOfASortInPlace) {
    const std::string p16 = "0123456789abcdef";
    const std::vector<std::string> words = {"",        "b",       "a", "B",  p16,
                                            p16 + "a", p16 + "b", "x", "あ", "\U0001F600"};
    auto records = [&](std::size_t n, std::size_t shift) {
        std::vector<SongRecord> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(test::record("/m/" + std::to_string(shift) + "/" + std::to_string(i),
                                       words[(i * 7 + shift) % words.size()], words[(i / 3) % words.size()],
                                       words[(i * 5 + 1) % words.size()], words[(i * 3 + shift) % 4]));
        return out;
    };
    test::LibraryFixture lib;
    lib.add(records(3000, 0));
    FilterSort filter{lib.library};
    QObject owner;
    SortOrderFollower follower(filter, &owner);
    auto check_every_state = [&](const char* when) {
        const auto& all = lib.library.all_songs_data();
        for (const auto& st : every_state(all)) {
            filter.state() = st;
            EXPECT_EQ(filter.get_filtered_songs(), get_filtered_songs(all, st))
                << when << " " << st.current_sort_column << " " << st.sort_ascending << " "
                << st.current_filter_target;
        }
    };

    follower.on_library_changed({});
    filter.state() = sorted("album", false);  // a press before the worker is done
    const auto& all = lib.library.all_songs_data();
    EXPECT_EQ(filter.get_filtered_songs(), get_filtered_songs(all, filter.state()));
    run_events_until([&] { return !follower.busy() && kept_orders(filter) == 4; });
    ASSERT_EQ(kept_orders(filter), 4);
    check_every_state("from the worker");

    // A reload while the worker runs: what it made for the old list is dropped.
    lib.add(records(500, 1));
    follower.on_library_changed({});
    lib.add(records(200, 2));
    follower.on_library_changed({});
    run_events_until([&] { return !follower.busy() && kept_orders(filter) == 4; });
    ASSERT_EQ(kept_orders(filter), 4);
    ASSERT_EQ(lib.library.all_songs_data().size(), 3700u);
    check_every_state("after two reloads");
}

TEST(SortOrderFollower, AnOrderOfAnOlderLibraryOrAKeptColumnIsRefused) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/1", "b", "X", "A", "Rock"), test::record("/m/2", "a", "Y", "B", "Jazz")});
    FilterSort filter{lib.library};
    const std::uint64_t old_generation = lib.library.generation();
    auto old_songs = lib.library.shared_songs();
    lib.add({test::record("/m/3", "0", "Z", "C", "Rock")});
    // The worker's list is the old one, still whole after the reload.
    ASSERT_EQ(old_songs->size(), 2u);
    EXPECT_EQ((*old_songs)[1].title, "a");
    EXPECT_FALSE(filter.keep_sort_order(old_generation, "title", *make_column_order(*old_songs, "title")));
    EXPECT_FALSE(filter.has_sort_order("title"));
    const auto& now = lib.library.all_songs_data();
    EXPECT_TRUE(filter.keep_sort_order(lib.library.generation(), "title", *make_column_order(now, "title")));
    EXPECT_FALSE(filter.keep_sort_order(lib.library.generation(), "title", *make_column_order(now, "title")));
    EXPECT_TRUE(filter.has_sort_order("title"));
    EXPECT_EQ(filter.next_missing_sort_order(), std::optional<std::string_view>("album"));
    filter.state() = sorted("title", true);
    EXPECT_EQ(ids(filter.get_filtered_songs()), (std::vector<std::int64_t>{3, 2, 1}));
}

// A follower that goes while its worker sorts a large library: the worker's
// result finds no one and nothing else is touched.
TEST(SortOrderFollower, GoingWhileTheWorkerSortsIsSafe) {
    test::LibraryFixture lib;
    std::vector<SongRecord> recs;
    for (int i = 0; i < 50000; ++i)
        recs.push_back(test::record("/m/" + std::to_string(i), "t" + std::to_string((i * 7919) % 50000)));
    lib.add(recs);
    FilterSort filter{lib.library};
    auto owner = std::make_unique<QObject>();
    auto follower = std::make_unique<SortOrderFollower>(filter, owner.get());
    follower->on_library_changed({});
    run_events_until([&] { return follower->busy(); });
    ASSERT_TRUE(follower->busy());
    follower.reset();
    owner.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(kept_orders(filter), 0);
}

}  // namespace
}  // namespace velmora
