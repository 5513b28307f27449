// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter and sort state of the library views and the one operation that
// applies it. Every view and the play order read get_filtered_songs; the last
// result is kept for as long as neither the library nor the state changes
// (one refresh asks for it twice when the album grid is shown: the list, then
// the grid). The whole library's order by each text column is kept per
// library too, so that a press sorts nothing: it walks a kept order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/song_library.h"
#include "song/song.h"
#include "song/song_fields.h"

namespace velmora {

struct FieldMapEntry {
    std::string_view label;
    SongText field;
};

// Filter labels and the Song fields they select, in menu order: the
// filterable columns of the song list, labelled by their headings.
inline constexpr auto FIELD_MAP = [] {
    std::array<FieldMapEntry, count_columns([](const SongColumn& c) { return c.filterable; })> out{};
    std::size_t i = 0;
    for (const auto& c : SONG_COLUMNS)
        if (c.filterable) out[i++] = {c.heading, c.field};
    return out;
}();

// The field a filter label selects; genre for a label not in FIELD_MAP.
SongText filter_field_of(std::string_view label);

// Distinct non-empty values of the field selected by `target_label` over the
// whole library, ascending by code point (what a filter's value menu lists).
std::vector<std::string> collect_filter_values(const std::vector<Song>& all, std::string_view target_label);

struct SortColumnInfo {
    std::string_view id;         // "track", "title", ...
    std::string_view base_text;  // heading text without the sort mark
    int heading_number;          // displayed column number; the art column is 0
};

inline constexpr std::string_view ART_HEADING = SONG_COLUMNS[COL_ART].heading;
// The sortable columns of the song list, in display order.
inline constexpr auto SORT_COLUMNS = [] {
    std::array<SortColumnInfo, count_columns([](const SongColumn& c) { return c.sortable; })> out{};
    std::size_t i = 0;
    for (int n = 0; n < SONG_COLUMN_COUNT; ++n)
        if (SONG_COLUMNS[n].sortable) out[i++] = {SONG_COLUMNS[n].key, SONG_COLUMNS[n].heading, n};
    return out;
}();

inline constexpr std::string_view SORT_MARK_ASCENDING = " ▲";
inline constexpr std::string_view SORT_MARK_DESCENDING = " ▼";

struct FilterSortState {
    std::string current_filter_target = "ジャンル";
    std::string current_filter_value;  // empty: no filter
    std::string current_sort_column = "track";
    bool sort_ascending = true;

    bool operator==(const FilterSortState&) const = default;
};

// The songs of `all` (in library order) that pass the filter, stably sorted.
// The records are shared with `all`: the pointers stay valid until it changes.
std::vector<const Song*> get_filtered_songs(const std::vector<Song>& all, const FilterSortState& state);

// The whole library stably sorted ascending by one text column: positions in
// `all`, and where each run of equal texts begins (with all.size() last), so
// that the descending order (runs backwards, each run in library order) is
// read off it too.
struct ColumnOrder {
    std::vector<std::uint32_t> ascending;
    std::vector<std::uint32_t> run_starts;
};
// No value for a column that orders by library position ("track").
std::optional<ColumnOrder> make_column_order(const std::vector<Song>& all, std::string_view column);
// get_filtered_songs through a kept order of the state's sort column.
std::vector<const Song*> get_filtered_songs(const std::vector<Song>& all, const FilterSortState& state,
                                            const ColumnOrder& order);

// The heading texts in SORT_COLUMNS order: the sort column carries the mark.
std::vector<std::string> header_titles(const FilterSortState& state);

// What lies under the pointer on the list widget.
enum class ListRegion { Heading, Separator, Cell, Tree, Nothing };

// A heading section as laid out on screen, in display order (hidden ones left out).
struct SectionSpan {
    int start = 0;
    int width = 0;
};

struct HeaderHit {
    ListRegion region = ListRegion::Nothing;
    int display_column = -1;  // 0 is the art column
};

// Hit-test of a press at x on the heading row. Within `grip` pixels of the
// boundary between two sections (and at the right end of the last one) the
// press lands on the separator that resizes a column.
HeaderHit header_hit_at(int x, const std::vector<SectionSpan>& spans, int grip);

// The sort column a press selects, or none (art column, separator, row, empty area).
std::optional<std::string_view> sort_column_for_press(ListRegion region, int display_column);

// Same column flips the direction; another column sorts by it ascending.
void apply_heading_press(FilterSortState& state, std::string_view column);

// The process-wide filter and sort state over the library.
class FilterSort {
public:
    explicit FilterSort(const SongLibrary& library) : library_(library) {}

    const FilterSortState& state() const { return state_; }
    FilterSortState& state() { return state_; }
    const SongLibrary& library() const { return library_; }

    std::vector<const Song*> get_filtered_songs() const;
    // Makes the kept order of one more sort column of the current library;
    // false once every column has one. Run one call per idle moment after a
    // reload, so that even the first press of a column finds it made.
    bool prepare_next_sort_order() const;
    // The next sort column whose order the current library lacks, if any.
    std::optional<std::string_view> next_missing_sort_order() const;
    // Keeps an order made elsewhere (a worker's make_column_order over the
    // library's shared_songs() of `generation`); false, and dropped, once
    // the library has reloaded since or the column has its order already.
    bool keep_sort_order(std::uint64_t generation, std::string_view column, ColumnOrder order) const;
    // Whether the current library's order by `column` is kept.
    bool has_sort_order(std::string_view column) const;
    // collect_filter_values of the current library for a filter label, read
    // off the kept order of that column when there is one (one text per run
    // of equal texts) instead of gathering and sorting the values again.
    std::vector<std::string> filter_values(std::string_view target_label) const;

private:
    const ColumnOrder* order_for(std::string_view column) const;
    void forget_orders_of_old_library() const;
    struct KeptOrder {
        std::string column;
        ColumnOrder order;
    };
    mutable std::uint64_t orders_generation_ = ~std::uint64_t{0};
    mutable std::vector<KeptOrder> orders_;
    struct Memo {
        std::uint64_t generation;
        FilterSortState state;
        std::vector<const Song*> songs;
    };
    const SongLibrary& library_;
    FilterSortState state_;
    mutable std::optional<Memo> memo_;
};

}  // namespace velmora
