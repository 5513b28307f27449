// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/filter_sort.h"

#include <algorithm>
#include <cstdint>

namespace velmora {

std::string Song::*filter_field_of(std::string_view label) {
    for (const auto& e : FIELD_MAP)
        if (e.label == label) return e.field;
    return &Song::genre;
}

namespace {

// The Song text a sort column orders by; none for "track" (and any id that is
// not a sortable text column), which orders by library position.
std::string Song::*sort_field_of(std::string_view column) {
    for (const auto& c : SONG_COLUMNS)
        if (c.sortable && c.kind == ColumnKind::Field && c.key == column) return c.field;
    return nullptr;
}

// A sort key with its first sixteen bytes as two big-endian numbers, zero
// padded: keys whose numbers differ order exactly as their texts do
// (code-point order for UTF-8), so most comparisons never touch the texts.
struct TextKey {
    std::uint64_t high;
    std::uint64_t low;
    std::string_view text;
    const Song* song;
};

std::uint64_t bytes_at(std::string_view s, std::size_t from) {
    std::uint64_t k = 0;
    for (std::size_t i = from; i < from + 8; ++i) k = (k << 8) | (i < s.size() ? std::uint8_t(s[i]) : 0u);
    return k;
}

TextKey key_of(std::string_view text, const Song* song) {
    return {bytes_at(text, 0), bytes_at(text, 8), text, song};
}

bool key_less(const TextKey& a, const TextKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Equal first sixteen bytes: a text that ends within them is the other
    // one's beginning (the padding matched), so the shorter comes first.
    if (a.text.size() <= 16 || b.text.size() <= 16) return a.text.size() < b.text.size();
    return a.text.substr(16) < b.text.substr(16);
}

}  // namespace

std::vector<const Song*> get_filtered_songs(const std::vector<Song>& all, const FilterSortState& state) {
    std::vector<const Song*> out;
    out.reserve(all.size());
    const std::string& value = state.current_filter_value;
    if (value.empty()) {
        for (const auto& s : all) out.push_back(&s);
    } else {
        auto field = filter_field_of(state.current_filter_target);
        for (const auto& s : all)
            if (s.*field == value) out.push_back(&s);
    }

    // std::string compares as unsigned bytes, which for UTF-8 is code-point
    // order. Descending uses the reversed comparison so ties keep library order.
    const bool asc = state.sort_ascending;
    if (auto field = sort_field_of(state.current_sort_column)) {
        // Sorting the keys next to their records keeps them together in memory.
        std::vector<TextKey> keyed;
        keyed.reserve(out.size());
        for (const Song* s : out) keyed.push_back(key_of(s->*field, s));
        if (asc)
            std::stable_sort(keyed.begin(), keyed.end(), key_less);
        else
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const TextKey& a, const TextKey& b) { return key_less(b, a); });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].song;
    } else {
        std::stable_sort(out.begin(), out.end(), [asc](const Song* a, const Song* b) {
            return asc ? a->original_idx < b->original_idx : b->original_idx < a->original_idx;
        });
    }
    return out;
}

std::vector<std::string> header_titles(const FilterSortState& state) {
    std::vector<std::string> out;
    out.reserve(SORT_COLUMNS.size());
    for (const auto& c : SORT_COLUMNS) {
        out.emplace_back(c.base_text);
        if (c.id == state.current_sort_column)
            out.back() += state.sort_ascending ? SORT_MARK_ASCENDING : SORT_MARK_DESCENDING;
    }
    return out;
}

HeaderHit header_hit_at(int x, const std::vector<SectionSpan>& spans, int grip) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        if (x < s.start || x >= s.start + s.width) continue;
        const bool near_left = i > 0 && x < s.start + grip;
        const bool near_right = x > s.start + s.width - grip;
        if (near_left || near_right) return {ListRegion::Separator, -1};
        return {ListRegion::Heading, static_cast<int>(i)};
    }
    return {ListRegion::Nothing, -1};
}

std::optional<std::string_view> sort_column_for_press(ListRegion region, int display_column) {
    if (region != ListRegion::Heading) return std::nullopt;
    for (const auto& c : SORT_COLUMNS)
        if (c.heading_number == display_column) return c.id;
    return std::nullopt;
}

void apply_heading_press(FilterSortState& state, std::string_view column) {
    if (state.current_sort_column == column) {
        state.sort_ascending = !state.sort_ascending;
    } else {
        state.current_sort_column = std::string(column);
        state.sort_ascending = true;
    }
}

}  // namespace velmora
