// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of a Song: the stored ones (the songs table's columns) and the
// song list's columns, in display order, with the Song field behind each.
// The list model derives its cells from this table; the sort headings, the
// filter menu, the settings' column widths and the play order read it too,
// so a new column is one more entry here.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song/song.h"

namespace velmora {

// What a missing tag value shows and is stored as.
inline constexpr std::string_view UNKNOWN_TEXT = "Unknown";

enum class ColumnKind {
    Art,       // the thumbnail; no text
    Position,  // the row's 1-based position in the list
    Field,     // a Song text, UNKNOWN_TEXT when empty
    Path,      // a Song text as stored; never shown
};

// A stored field: a column of the songs table after its id, and the Song
// member that holds it. The statements of song_database.cpp are made from
// this table, in its order; a new column is an entry here, its line in the
// tag reader and a schema step (whose version goes in `since`: a library that
// could not take the step is read without the column).
struct StoredField {
    std::string_view column;
    SongText text;               // a TEXT column, or
    std::int64_t Song::*number;  // an INTEGER one
    bool identity;               // filepath and folder_path: kept when a changed file is read again
    int since = 1;               // the schema version that added the column
};

inline constexpr std::array STORED_FIELDS{
    StoredField{"filepath", &Song::filepath, nullptr, true},
    StoredField{"folder_path", &Song::folder_path, nullptr, true},
    StoredField{"title", &Song::title, nullptr, false},
    StoredField{"album", &Song::album, nullptr, false},
    StoredField{"artist", &Song::artist, nullptr, false},
    StoredField{"genre", &Song::genre, nullptr, false},
    StoredField{"track_num", nullptr, &Song::track_num, false},
    StoredField{"album_cat", &Song::album_cat, nullptr, false},
};

struct SongColumn {
    std::string_view key;      // settings key and sort column id
    std::string_view heading;  // heading base text, also the filter label
    ColumnKind kind;
    SongText field;     // the text of Field and Path columns
    int default_width;  // 0: the settings keep no width for it
    bool sortable;
    bool filterable;
};

inline constexpr std::array SONG_COLUMNS{
    SongColumn{"#0", "アート", ColumnKind::Art, nullptr, 90, false, false},
    SongColumn{"track", "曲順", ColumnKind::Position, nullptr, 45, true, false},
    SongColumn{"title", "タイトル", ColumnKind::Field, &Song::title, 240, true, true},
    SongColumn{"album", "アルバム", ColumnKind::Field, &Song::album, 200, true, true},
    SongColumn{"artist", "アーティスト", ColumnKind::Field, &Song::artist, 180, true, true},
    SongColumn{"genre", "ジャンル", ColumnKind::Field, &Song::genre, 120, true, true},
    SongColumn{"filepath", "", ColumnKind::Path, &Song::filepath, 0, false, false},
};

inline constexpr int SONG_COLUMN_COUNT = static_cast<int>(SONG_COLUMNS.size());

// Index of the column with this key, -1 when there is none.
constexpr int song_column(std::string_view key) {
    for (int i = 0; i < SONG_COLUMN_COUNT; ++i)
        if (SONG_COLUMNS[i].key == key) return i;
    return -1;
}

inline constexpr int COL_ART = song_column("#0");
inline constexpr int COL_TRACK = song_column("track");
inline constexpr int COL_TITLE = song_column("title");
inline constexpr int COL_ALBUM = song_column("album");
inline constexpr int COL_ARTIST = song_column("artist");
inline constexpr int COL_GENRE = song_column("genre");
inline constexpr int COL_FILEPATH = song_column("filepath");

template <class Pred>
constexpr int count_columns(Pred pred) {
    int n = 0;
    for (const auto& c : SONG_COLUMNS) n += pred(c) ? 1 : 0;
    return n;
}

// The art column comes first and holds no text; every column after it has one.
static_assert(COL_ART == 0 &&
              count_columns([](const SongColumn& c) { return c.kind == ColumnKind::Art; }) == 1);
inline constexpr int FIRST_TEXT_COLUMN = COL_ART + 1;
inline constexpr std::size_t ROW_VALUE_COUNT = SONG_COLUMNS.size() - 1;

// "01".."99", then "100" and up.
std::string position_text(int position);

// The text a row shows in a text column: the position, the field or
// UNKNOWN_TEXT for an empty field, the file path as stored.
std::string cell_text(const Song& song, int column, int position);

// A row's texts, one per column after the art column, in column order
// (position, title, album, artist, genre, file path today).
struct RowValues {
    std::array<std::string, ROW_VALUE_COUNT> texts;

    // The text of the column with this key; "" for a key without a text.
    const std::string& value(std::string_view key) const;
    const std::string& filepath() const { return value("filepath"); }
    bool operator==(const RowValues&) const = default;
};

RowValues make_row_values(const Song& song, int position);

// Column widths by settings key, in table order.
using ColumnWidths = std::vector<std::pair<std::string, int>>;

// Every column with a kept width and its default, in table order; also the
// order in which the settings file writes them.
const ColumnWidths& default_column_widths();
// Each key's saved width, else its default; in table order.
ColumnWidths resolve_column_widths(const ColumnWidths& saved);

}  // namespace velmora
