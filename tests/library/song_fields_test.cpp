// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/song_fields.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Song full_song() {
    Song s;
    s.id = s.original_idx = 42;
    s.filepath = "/m/a b.mp3";
    s.title = "T";
    s.album = "Al";
    s.artist = "Ar";
    s.genre = "G";
    return s;
}

TEST(SongFields, CellTextsByColumnKey) {
    const Song full = full_song();
    Song missing;
    missing.filepath = "";  // a path is shown as stored, never as "Unknown"
    struct Case {
        const Song* song;
        const char* key;
        int position;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {&full, "track", 7, "07"},
        {&full, "track", 100, "100"},
        {&full, "title", 1, "T"},
        {&full, "album", 1, "Al"},
        {&full, "artist", 1, "Ar"},
        {&full, "genre", 1, "G"},
        {&full, "filepath", 1, "/m/a b.mp3"},
        {&full, "#0", 1, ""},
        {&missing, "title", 1, "Unknown"},
        {&missing, "album", 1, "Unknown"},
        {&missing, "artist", 1, "Unknown"},
        {&missing, "genre", 1, "Unknown"},
        {&missing, "filepath", 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell_text(*c.song, song_column(c.key), c.position), c.expected) << c.key;
        // The row gives back the same text under the same key.
        EXPECT_EQ(make_row_values(*c.song, c.position).value(c.key), c.expected) << c.key;
    }
    EXPECT_EQ(make_row_values(full, 3).filepath(), "/m/a b.mp3");
    EXPECT_EQ(make_row_values(full, 3).value("year"), "");  // no such column
    EXPECT_EQ(make_row_values(full, 3).texts,
              (std::array<std::string, ROW_VALUE_COUNT>{"03", "T", "Al", "Ar", "G", "/m/a b.mp3"}));
}

TEST(SongFields, WidthsDefaultsAndSavedOnes) {
    const ColumnWidths defaults = {{"#0", 90},     {"track", 45},   {"title", 240},
                                   {"album", 200}, {"artist", 180}, {"genre", 120}};
    EXPECT_EQ(default_column_widths(), defaults);
    struct Case {
        const char* name;
        ColumnWidths saved;
        ColumnWidths expected;
    };
    const std::vector<Case> cases = {
        {"nothing saved", {}, defaults},
        {"some saved, an unknown key and the path ignored",
         {{"genre", 77}, {"bogus", 5}, {"filepath", 300}, {"#0", 60}},
         {{"#0", 60}, {"track", 45}, {"title", 240}, {"album", 200}, {"artist", 180}, {"genre", 77}}},
        {"saved out of order",
         {{"title", 1}, {"track", 2}},
         {{"#0", 90}, {"track", 2}, {"title", 1}, {"album", 200}, {"artist", 180}, {"genre", 120}}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_column_widths(c.saved), c.expected) << c.name;
}

}  // namespace
}  // namespace velmora
