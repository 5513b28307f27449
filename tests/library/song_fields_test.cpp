// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/song_fields.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmora {
namespace {

// Checks how a song's fields become table cells and row values, how saved column widths merge with
// the defaults, how equal texts share one pooled entry, and how the stored-field table reads and
// writes a song's texts. Most checks run over small tables of cases, and the song built here is
// the filled-in input for the cell and field tests. The pool is shared by the whole process, so
// its test compares entry counts and addresses instead of expecting an empty pool.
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
    // Its texts stay empty, which is what turns title, album, artist and genre into "Unknown".
    Song missing;
    missing.filepath = "";  // a path is shown as stored, never as "Unknown"
    struct Case {
        const Song* song;
        const char* key;
        // The track cell is made from this number, not from the song: 7 gives "07", padded to two
        // digits, and 100 stays "100".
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
    // The path comes last, and "#0" has no entry among the stored texts.
    EXPECT_EQ(make_row_values(full, 3).texts,
              (std::array<std::string, ROW_VALUE_COUNT>{"03", "T", "Al", "Ar", "G", "/m/a b.mp3"}));
}

TEST(SongFields, WidthsDefaultsAndSavedOnes) {
    // The path has no width of its own, so a saved one for it finds nothing to replace.
    const ColumnWidths defaults = {{"#0", 90},     {"track", 45},   {"title", 240},
                                   {"album", 200}, {"artist", 180}, {"genre", 120}};
    EXPECT_EQ(default_column_widths(), defaults);
    struct Case {
        const char* name;
        ColumnWidths saved;
        ColumnWidths expected;
    };
    // The result has the default keys, with a saved width put in where the key is known: genre
    // goes from 120 to 77, while album keeps 200.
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

// Equal texts, however they come (a string, a literal, a view into a buffer
// that changes afterwards, other threads), are one entry; texts compare as
// their bytes do against any other text.
TEST(PooledText, EqualTextsAreOneEntryAndCompareAsTheirBytes) {
    std::string buffer = "pooled album 1";
    const PooledText from_view{std::string_view(buffer)};
    buffer[0] = 'X';  // the pooled text is a copy
    const PooledText from_string{std::string("pooled album 1")};
    // Taken once the text is in the pool, so the literal below must find that entry and leave the
    // count alone.
    const std::size_t count = PooledText::pooled_count();
    const PooledText from_literal{"pooled album 1"};
    EXPECT_EQ(PooledText::pooled_count(), count);
    EXPECT_EQ(from_view.str(), "pooled album 1");
    // Addresses are compared because equal contents alone would not prove that the entry is
    // shared.
    EXPECT_EQ(&from_view.str(), &from_string.str());
    EXPECT_EQ(&from_view.str(), &from_literal.str());

    // One slot for each thread, sized beforehand so that the references the threads hold stay
    // valid and no two write to the same place.
    std::vector<const std::string*> seen(4);
    std::vector<std::thread> threads;
    for (auto& p : seen)
        threads.emplace_back([&p] { p = &PooledText(std::string("pooled by threads")).str(); });
    // Joining makes the slots safe to read, and a std::thread destroyed while still joinable would
    // end the program.
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen.front());

    const PooledText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, PooledText(""));
    EXPECT_EQ(empty, "");
    struct Case {
        PooledText a;
        std::string b;
        bool equal;
        bool less;
    };
    // A prefix sorts before the longer text. The last row needs bytes compared as unsigned: 0xe3
    // is 227, above 'z' at 122, but would be negative as a signed char.
    const std::vector<Case> cases = {
        {"abc", "abc", true, false}, {"abc", "abd", false, true}, {"abd", "abc", false, false},
        {"ab", "abc", false, true},  {"", "a", false, true},      {"\xe3\x81\x82", "z", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.b == c.a, c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.a == PooledText(c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.a < c.b, c.less) << c.a << " " << c.b;
        EXPECT_EQ(c.a < PooledText(c.b), c.less) << c.a << " " << c.b;
        EXPECT_EQ(c.a == c.b.c_str(), c.equal) << c.a << " " << c.b;
    }
}

// Each stored text field is reached through the field table, whichever kind
// of member holds it, and setting one leaves the others as they were.
TEST(SongFields, EachStoredTextIsSetAndReadThroughItsField) {
    for (const StoredField& f : STORED_FIELDS) {
        // Entries without a text accessor are skipped.
        if (!f.text) continue;
        Song s = full_song();
        const Song before = s;
        // The column name makes each value distinct and different from what full_song() put there.
        f.text.set(s, "new " + std::string(f.column));
        EXPECT_EQ(f.text.of(s), "new " + std::string(f.column)) << f.column;
        for (const StoredField& other : STORED_FIELDS)
            if (other.text && !(other.text == f.text))
                EXPECT_EQ(other.text.of(s), other.text.of(before)) << f.column << " changed " << other.column;
    }
}

}  // namespace
}  // namespace velmora
