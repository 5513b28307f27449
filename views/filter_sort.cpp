#include "views/filter_sort.h"

#include <algorithm>

namespace velmora {

std::string Song::*filter_field_of(std::string_view label) {
    for (const auto& e : FIELD_MAP)
        if (e.label == label) return e.field;
    return &Song::genre;
}

namespace {

std::string Song::*sort_field_of(std::string_view column) {
    if (column == "title") return &Song::title;
    if (column == "album") return &Song::album;
    if (column == "artist") return &Song::artist;
    if (column == "genre") return &Song::genre;
    return nullptr;  // "track" and anything unknown sort by library position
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
        // Sorting (key, record) pairs keeps the keys next to each other in memory.
        std::vector<std::pair<std::string_view, const Song*>> keyed;
        keyed.reserve(out.size());
        for (const Song* s : out) keyed.emplace_back(s->*field, s);
        if (asc)
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return b.first < a.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].second;
    } else {
        std::stable_sort(out.begin(), out.end(), [asc](const Song* a, const Song* b) {
            return asc ? a->original_idx < b->original_idx : b->original_idx < a->original_idx;
        });
    }
    return out;
}

std::array<std::string, 5> header_titles(const FilterSortState& state) {
    std::array<std::string, 5> out;
    for (std::size_t i = 0; i < SORT_COLUMNS.size(); ++i) {
        out[i] = std::string(SORT_COLUMNS[i].base_text);
        if (SORT_COLUMNS[i].id == state.current_sort_column)
            out[i] += state.sort_ascending ? SORT_MARK_ASCENDING : SORT_MARK_DESCENDING;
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
