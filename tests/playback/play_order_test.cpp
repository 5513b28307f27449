// SPDX-License-Identifier: GPL-3.0-or-later
// Play order: list and album modes, next and previous, shuffle, and the
// starts from a list row and from an album card.
#include "playback/play_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Builds a song whose fields are all filled except for the defaults: track 0, and a title that
// falls back to the path. song("/m/a.mp3", "X") therefore has the title "/m/a.mp3". A test that
// needs an empty title, artist or genre has to clear it afterwards.
Song song(const std::string& path, const std::string& album, std::int64_t track = 0,
          const std::string& title = "") {
    Song s;
    s.filepath = path;
    s.album = album;
    s.track_num = track;
    s.title = title.empty() ? path : title;
    s.artist = "Artist";
    s.genre = "Genre";
    return s;
}

// One start as the order asked for it. `info` stays empty when only a path was handed over, so a
// test can tell a plain step from a start that carries its own song data.
struct Played {
    std::string path;
    std::optional<Song> info;
};

// The list's songs, the engine's start and the random source in one.
struct Rig : ShownSongs, SongStarter, RandomIndex {
    explicit Rig(std::vector<Song> songs) : filtered(std::move(songs)) {}

    // Returns a copy of `filtered` as it is at the time of the call, so a test can replace or
    // shorten the list between two steps.
    std::vector<Song> filtered_songs() const override { return filtered; }
    // Stays 0 even when a test changes `filtered`, so no expectation here can depend on the stamp
    // moving.
    std::uint64_t stamp() const override { return 0; }
    // Records the request and moves the current file along, so a second step continues from the
    // song just started instead of repeating the first one.
    void start_song(const std::string& p, const std::optional<Song>& i) override {
        played.push_back({p, i});
        state.current_file_path = p;  // as the engine does
    }
    // Hands back `random_pick` whatever the range is, so a test must keep it below the size of the
    // order it expects. The recorded ranges show how many draws were made, and over how many
    // songs.
    std::size_t below(std::size_t n) override {
        random_n.push_back(n);
        return random_pick;
    }

    PlaybackState state;
    std::vector<Song> filtered;
    std::vector<Played> played;
    std::vector<std::size_t> random_n;  // the range each random choice was asked for
    std::size_t random_pick = 0;
    // Must stay the last member: members are built in declaration order, and this one takes
    // `state` and the Rig itself in its three roles. The tests change `state` and `filtered`
    // afterwards and expect the order to see it.
    PlayOrder order{state, *this, nullptr, *this, *this};

    std::vector<std::string> played_paths() const {
        std::vector<std::string> r;
        for (const auto& p : played) r.push_back(p.path);
        return r;
    }
};

TEST(PlayOrder, NextAndPreviousInListOrder) {
    const std::vector<Song> three = {song("/m/c.mp3", "X"), song("/m/a.mp3", "X"), song("/m/b.mp3", "X")};
    struct Case {
        const char* name;
        std::vector<Song> songs;
        std::optional<std::string> current;
        std::string next;
        std::string prev;
    };
    // The order c, a, b has indexes 0, 1, 2. A current file that is unset or not in the list
    // counts as index 0: next gives index 1 (a), and previous wraps round to index 2 (b).
    const std::vector<Case> cases = {
        {"no file set: next second, previous last", three, std::nullopt, "/m/a.mp3", "/m/b.mp3"},
        {"current filtered out: next second, previous last", three, "/m/gone.mp3", "/m/a.mp3", "/m/b.mp3"},
        {"middle entry", three, "/m/a.mp3", "/m/b.mp3", "/m/c.mp3"},
        {"last wraps to first", three, "/m/b.mp3", "/m/c.mp3", "/m/a.mp3"},
        {"first wraps to last", three, "/m/c.mp3", "/m/a.mp3", "/m/b.mp3"},
        {"one entry: both restart it",
         {song("/m/only.mp3", "X")},
         "/m/only.mp3",
         "/m/only.mp3",
         "/m/only.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool forward : {true, false}) {
            // A new Rig for each direction, because a start moves the current file and the second
            // direction would begin from the wrong song.
            Rig r(c.songs);
            r.state.current_file_path = c.current;
            forward ? r.order.play_next_song() : r.order.play_prev_song();
            ASSERT_EQ(r.played.size(), 1u);
            EXPECT_EQ(r.played[0].path, forward ? c.next : c.prev);
            EXPECT_FALSE(r.played[0].info) << "the engine looks the song up itself";
        }
    }
}

TEST(PlayOrder, EmptyOrderStartsNothing) {
    for (PlaybackMode mode : {PlaybackMode::LIST, PlaybackMode::ALBUM}) {
        Rig r({});
        r.state.playback_mode = mode;
        r.state.is_shuffle = true;
        r.order.play_next_song();
        r.order.play_prev_song();
        EXPECT_TRUE(r.played.empty());
        // Shuffle is on, yet no index may be asked for: a range of 0 has no valid index to return.
        EXPECT_TRUE(r.random_n.empty());
    }
}

TEST(PlayOrder, AlbumOrderIsCodePointSortedAndGroupedByCategory) {
    // Capitals before small letters inside "A"; names that differ only in
    // case are two albums; "0-9" first, kana rows after Latin, "#" last.
    std::vector<Song> songs;
    // The counter keeps the paths distinct, so the two "Apple" songs are separate files of one
    // album: 13 songs give 12 names.
    int i = 0;
    for (const char* album : {"avocado", "Zed", "apple", "あいう", "Apple", "Banana", "", "1st", "(paren)",
                              "Apple", "かきく", "ＡＢＣ", "Ａbc"})
        songs.push_back(song("/m/" + std::to_string(i++) + ".mp3", album));
    Rig r(songs);
    // The full-width names belong to group "A" but sort after the ASCII ones there, since their
    // first letter has a higher code point. Between the two, the small ASCII b (U+0062) comes
    // before the full-width B (U+FF22).
    const std::vector<std::string> expected = {"1st",    "Apple", "apple",  "avocado", "Ａbc", "ＡＢＣ",
                                               "Banana", "Zed",   "あいう", "かきく",  "",     "(paren)"};
    EXPECT_EQ(r.order.get_ordered_album_list(), expected);
    EXPECT_EQ(ordered_album_names(songs, nullptr), expected);
}

TEST(PlayOrder, AlbumModeRunsAcrossAlbumsWithTiesByPath) {
    // The ties are deliberate: both "Alpha" songs have track 0 and two "Beta" songs have track 1,
    // so only the path decides, a before z and b0 before b1. The input order is mixed so that it
    // cannot pass for the result.
    const std::vector<Song> songs = {
        song("/m/b2.mp3", "Beta", 2), song("/m/z.mp3", "Alpha"),    song("/m/b1.mp3", "Beta", 1),
        song("/m/a.mp3", "Alpha"),    song("/m/y.mp3", "alpha", 5), song("/m/b0.mp3", "Beta", 1),
    };
    Rig r(songs);
    r.state.playback_mode = PlaybackMode::ALBUM;
    const std::vector<std::string> order = {"/m/a.mp3",  "/m/z.mp3",  "/m/y.mp3",
                                            "/m/b0.mp3", "/m/b1.mp3", "/m/b2.mp3"};
    EXPECT_EQ(r.order.get_current_active_playlist(), order);

    struct Case {
        std::string current;
        bool forward;
        std::string target;
    };
    const std::vector<Case> steps = {
        {"/m/z.mp3", true, "/m/y.mp3"},    // last of "Alpha" -> first of "alpha"
        {"/m/y.mp3", true, "/m/b0.mp3"},   // into the next album
        {"/m/b2.mp3", true, "/m/a.mp3"},   // last album -> first album
        {"/m/a.mp3", false, "/m/b2.mp3"},  // and back
        {"/m/b0.mp3", false, "/m/y.mp3"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.current);
        r.state.current_file_path = s.current;
        // One Rig serves all the steps, so old starts are dropped to make `played[0]` the start of
        // this step.
        r.played.clear();
        s.forward ? r.order.play_next_song() : r.order.play_prev_song();
        ASSERT_EQ(r.played.size(), 1u);
        EXPECT_EQ(r.played[0].path, s.target);
    }
    EXPECT_EQ(r.state.playback_mode, PlaybackMode::ALBUM) << "next and previous keep the mode";
}

TEST(PlayOrder, ListModeFollowsTheFilteredOrderAtEachStep) {
    Rig r({song("/m/a.mp3", "X"), song("/m/b.mp3", "X"), song("/m/c.mp3", "X")});
    r.state.current_file_path = "/m/b.mp3";
    // Re-sorted (and with album grouping ignored) between two steps.
    r.filtered = {song("/m/c.mp3", "X"), song("/m/b.mp3", "Y"), song("/m/a.mp3", "X")};
    // In the old order a, b, c the song after b is c; in the new order c, b, a it is a. A list
    // remembered from before the change would fail here.
    r.order.play_next_song();
    EXPECT_EQ(r.played_paths(), std::vector<std::string>{"/m/a.mp3"});
}

TEST(PlayOrder, ShuffleIsAChoiceOverTheWholeOrder) {
    Rig r({song("/m/a.mp3", "X"), song("/m/b.mp3", "X"), song("/m/c.mp3", "X")});
    r.state.is_shuffle = true;
    r.state.current_file_path = "/m/b.mp3";
    r.random_pick = 1;  // the song that plays now may come again
    r.order.play_next_song();
    r.random_pick = 2;
    // Under shuffle, previous is a fresh draw as well and not a way back through the songs already
    // played.
    r.order.play_prev_song();
    EXPECT_EQ(r.played_paths(), (std::vector<std::string>{"/m/b.mp3", "/m/c.mp3"}));
    EXPECT_EQ(r.random_n, (std::vector<std::size_t>{3, 3}));
}

// The engine asks again whenever the order may have changed: a shuffled
// choice stays while it is in the order, and the end takes it.
TEST(PlayOrder, ShuffledPeekStaysWhileItsSongIsInTheOrder) {
    Rig r({song("/m/a.mp3", "X"), song("/m/b.mp3", "X"), song("/m/c.mp3", "X")});
    r.state.is_shuffle = true;
    r.state.current_file_path = "/m/a.mp3";
    r.random_pick = 2;
    EXPECT_EQ(r.order.peek_next_song(), "/m/c.mp3");
    r.random_pick = 1;
    EXPECT_EQ(r.order.peek_next_song(), "/m/c.mp3") << "chosen again while still there";
    r.filtered.pop_back();  // c filtered out
    EXPECT_EQ(r.order.peek_next_song(), "/m/b.mp3");
    // A new draw would now give a, so hearing b shows that next takes the song that was peeked.
    r.random_pick = 0;
    r.order.play_next_song();
    EXPECT_EQ(r.played_paths(), (std::vector<std::string>{"/m/b.mp3"}));
    // Three peeks and one next make only two draws: the first over three songs, the second over
    // the two left once c was gone.
    EXPECT_EQ(r.random_n, (std::vector<std::size_t>{3, 2}));
}

TEST(PlayOrder, DefaultRandomSourceIsUniformOverItsRange) {
    UniformIndex uniform;
    auto pick = [&](std::size_t n) { return uniform.below(n); };
    std::vector<int> counts(5, 0);
    const int draws = 5000;
    for (int i = 0; i < draws; ++i) {
        std::size_t k = pick(5);
        ASSERT_LT(k, 5u);
        ++counts[k];
    }
    // Each bin expects 1000; 800..1200 is more than six standard deviations.
    for (int c : counts) {
        // The standard deviation of a bin is the root of 5000 × 0.2 × 0.8, about 28, so a margin
        // of 200 hardly ever fails by chance.
        EXPECT_GT(c, 800);
        EXPECT_LT(c, 1200);
    }
    EXPECT_EQ(pick(1), 0u);
}

TEST(PlayOrder, ListRowSwitchesToListModeFirst) {
    struct Case {
        const char* name;
        RowValues row;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"a full row", {{"01", "Title", "Album", "Artist", "Genre", "/m/b.mp3"}}, true},
        {"an empty row (its library has reloaded): mode set, nothing starts", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r({song("/m/a.mp3", "X", 1), song("/m/b.mp3", "X", 2), song("/m/c.mp3", "Y", 1)});
        r.state.playback_mode = PlaybackMode::ALBUM;
        r.order.play_music_by_item(c.row);
        // The mode changes even when the row is empty and nothing starts.
        EXPECT_EQ(r.state.playback_mode, PlaybackMode::LIST);
        if (!c.starts) {
            EXPECT_TRUE(r.played.empty());
            continue;
        }
        ASSERT_EQ(r.played.size(), 1u);
        EXPECT_EQ(r.played[0].path, "/m/b.mp3");
        ASSERT_TRUE(r.played[0].info);
        // The values come from the row's cells and not from the listed song, whose title is
        // "/m/b.mp3" and whose album is "X".
        EXPECT_EQ(r.played[0].info->title, "Title");
        EXPECT_EQ(r.played[0].info->album, "Album");
        EXPECT_EQ(r.played[0].info->artist, "Artist");
        EXPECT_EQ(r.played[0].info->genre, "Genre");
    }
}

TEST(PlayOrder, DoubleClickedRowWhileAnAlbumPlaysMakesNextFollowTheList) {
    // List order c, b, a; album order: X (a, b) then Y (c).
    Rig r({song("/m/c.mp3", "Y", 1), song("/m/b.mp3", "X", 2), song("/m/a.mp3", "X", 1)});
    r.order.play_album_by_name("X");
    // Also shows that starting an album switched the mode: in list order a is the last entry, and
    // next would wrap to c.
    r.order.play_next_song();
    EXPECT_EQ(r.played_paths(), (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}));
    r.order.play_music_by_item({{"02", "b", "X", "Artist", "Genre", "/m/b.mp3"}});
    EXPECT_EQ(r.state.playback_mode, PlaybackMode::LIST);
    r.order.play_next_song();
    EXPECT_EQ(r.played.back().path, "/m/a.mp3") << "album order would have gone on to /m/c.mp3";
}

TEST(PlayOrder, AlbumStartsAtItsFirstTrack) {
    // song() fills in title, artist and genre, so they are emptied by hand here to reach the
    // "Unknown" replacements.
    Song untagged = song("/m/x0.mp3", "X", 0);
    untagged.title.clear();
    untagged.artist.clear();
    untagged.genre.clear();
    struct Case {
        const char* name;
        std::vector<Song> songs;
        std::string album;
        // No value means that nothing may start; the mode is still expected to become ALBUM.
        std::optional<std::string> path;
        std::string title;
        std::string artist;
    };
    // In the first case x2 and x1 share track 1 and the path picks x1, while x0 loses on track 3
    // despite the lowest path. In the second, track 0 comes before track 4, so the untagged song
    // is the one that starts.
    const std::vector<Case> cases = {
        {"lowest track, then path",
         {song("/m/x2.mp3", "X", 1, "Two"), song("/m/x1.mp3", "X", 1, "One"), song("/m/x0.mp3", "X", 3)},
         "X",
         "/m/x1.mp3",
         "One",
         "Artist"},
        {"missing fields become Unknown",
         {song("/m/x9.mp3", "X", 4), untagged},
         "X",
         "/m/x0.mp3",
         "Unknown",
         "Unknown"},
        {"exact album match only", {song("/m/x.mp3", "x", 1)}, "X", std::nullopt, "", ""},
        {"no song of the album: nothing starts", {}, "X", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.songs);
        r.order.play_album_by_name(c.album);
        EXPECT_EQ(r.state.playback_mode, PlaybackMode::ALBUM);
        if (!c.path) {
            EXPECT_TRUE(r.played.empty());
            continue;
        }
        ASSERT_EQ(r.played.size(), 1u);
        EXPECT_EQ(r.played[0].path, *c.path);
        ASSERT_TRUE(r.played[0].info);
        EXPECT_EQ(r.played[0].info->title, c.title);
        EXPECT_EQ(r.played[0].info->artist, c.artist);
        EXPECT_EQ(r.played[0].info->album, "X");
        // The cases hold no genre of their own; the title stands in for it, because the one song
        // with an "Unknown" title had its genre cleared too.
        EXPECT_EQ(r.played[0].info->genre, c.title == "Unknown" ? "Unknown" : "Genre");
    }
}

}  // namespace
}  // namespace velmora
