// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/song_fields.h"

#include <algorithm>

namespace velmora {

// Zeros go in front only while the text is shorter than two characters: 7 gives "07", 12 stays
// "12" and 100 stays "100".
std::string position_text(int position) {
    std::string s = std::to_string(position);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s;
}

std::string cell_text(const Song& song, int column, int position) {
    // Checked before the table is indexed, so the -1 that song_column gives for an unknown key
    // yields an empty text.
    if (column < 0 || column >= SONG_COLUMN_COUNT) return {};
    const SongColumn& c = SONG_COLUMNS[column];
    switch (c.kind) {
        case ColumnKind::Art:
            return {};
        case ColumnKind::Position:
            return position_text(position);
        case ColumnKind::Field: {
            const std::string& v = c.field.of(song);
            return v.empty() ? std::string(UNKNOWN_TEXT) : v;
        }
        case ColumnKind::Path:
            return c.field.of(song);
    }
    return {};
}

const std::string& RowValues::value(std::string_view key) const {
    static const std::string none;
    const int column = song_column(key);
    // Catches both the -1 of an unknown key and the art column's 0, so the index below can't go
    // negative. "title" is column 2 and reads texts[1], the same offset make_row_values writes
    // with.
    if (column < FIRST_TEXT_COLUMN) return none;
    return texts[static_cast<std::size_t>(column - FIRST_TEXT_COLUMN)];
}

RowValues make_row_values(const Song& song, int position) {
    RowValues out;
    for (int c = FIRST_TEXT_COLUMN; c < SONG_COLUMN_COUNT; ++c)
        out.texts[static_cast<std::size_t>(c - FIRST_TEXT_COLUMN)] = cell_text(song, c, position);
    return out;
}

const ColumnWidths& default_column_widths() {
    static const ColumnWidths widths = [] {
        ColumnWidths out;
        // The file path column, with width 0, gets no entry here, so resolve_column_widths drops a
        // saved width for it.
        for (const auto& c : SONG_COLUMNS)
            if (c.default_width > 0) out.emplace_back(std::string(c.key), c.default_width);
        return out;
    }();
    return widths;
}

ColumnWidths resolve_column_widths(const ColumnWidths& saved) {
    ColumnWidths out = default_column_widths();
    // Walking the defaults rather than the saved list keeps table order and ignores saved keys the
    // table lacks. If a key was saved twice, the first entry counts.
    for (auto& entry : out) {
        auto it =
            std::find_if(saved.begin(), saved.end(), [&](const auto& kv) { return kv.first == entry.first; });
        if (it != saved.end()) entry.second = it->second;
    }
    return out;
}

}  // namespace velmora
