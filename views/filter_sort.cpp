// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/filter_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace velmora {

SongText filter_field_of(std::string_view label) {
    for (const auto& e : FIELD_MAP)
        if (e.label == label) return e.field;
    return &Song::genre;
}

std::vector<std::string> collect_filter_values(const std::vector<Song>& all, std::string_view target_label) {
    const auto field = filter_field_of(target_label);
    // Distinct values first, without copies: a field such as the genre has a
    // handful of values over 100,000 songs, and sorting them all was most of
    // the work.
    std::vector<std::string_view> sorted;
    if (field.pooled) {
        // Equal shared texts are one entry: their addresses tell them apart,
        // and neighbouring songs (an album's tracks) mostly hold the same one.
        std::unordered_set<const std::string*> distinct;
        const std::string* last = nullptr;
        for (const auto& s : all) {
            const std::string* text = &(s.*field.pooled).str();
            if (text == last) continue;
            last = text;
            if (!text->empty()) distinct.insert(text);
        }
        sorted.reserve(distinct.size());
        for (const std::string* text : distinct) sorted.emplace_back(*text);
    } else {
        std::unordered_set<std::string_view> distinct;
        for (const auto& s : all)
            if (!field.of(s).empty()) distinct.insert(field.of(s));
        sorted.assign(distinct.begin(), distinct.end());
    }
    std::sort(sorted.begin(), sorted.end());  // byte order of UTF-8 is code-point order
    return std::vector<std::string>(sorted.begin(), sorted.end());
}

namespace {

// The Song text a sort column orders by; none for "track" (and any id that is
// not a sortable text column), which orders by library position.
SongText sort_field_of(std::string_view column) {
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
    unsigned char b[8] = {};
    if (from < s.size()) std::memcpy(b, s.data() + from, std::min<std::size_t>(8, s.size() - from));
    std::uint64_t k = 0;
    for (unsigned char c : b) k = (k << 8) | c;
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
            if (field.of(s) == value) out.push_back(&s);
    }

    // std::string compares as unsigned bytes, which for UTF-8 is code-point
    // order. Descending uses the reversed comparison so ties keep library order.
    const bool asc = state.sort_ascending;
    if (auto field = sort_field_of(state.current_sort_column)) {
        // Sorting the keys next to their records keeps them together in memory.
        std::vector<TextKey> keyed;
        keyed.reserve(out.size());
        for (const Song* s : out) keyed.push_back(key_of(field.of(*s), s));
        if (asc)
            std::stable_sort(keyed.begin(), keyed.end(), key_less);
        else
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const TextKey& a, const TextKey& b) { return key_less(b, a); });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].song;
    } else if (std::adjacent_find(out.begin(), out.end(), [](const Song* a, const Song* b) {
                   return a->original_idx >= b->original_idx;
               }) == out.end()) {
        // Library order is ascending id already (the usual case): no sort.
        if (!asc) std::reverse(out.begin(), out.end());
    } else {
        std::stable_sort(out.begin(), out.end(), [asc](const Song* a, const Song* b) {
            return asc ? a->original_idx < b->original_idx : b->original_idx < a->original_idx;
        });
    }
    return out;
}

namespace {

// Stable sort of the keys on a few threads for a large library: runs sorted
// side by side, then merged left to right in pairs (a merge keeps ties in
// order), so the result equals one std::stable_sort.
template <typename Less>
void stable_sort_keys(std::vector<TextKey>& keys, Less less) {
    constexpr std::size_t PARALLEL_FROM = 200'000;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = keys.size() < PARALLEL_FROM ? 1 : std::min<std::size_t>(hw, 8);
    if (parts <= 1) {
        std::stable_sort(keys.begin(), keys.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t p = 0; p <= parts; ++p) bounds.push_back(keys.size() * p / parts);
    auto sort_part = [&](std::size_t p) {
        std::stable_sort(keys.begin() + std::ptrdiff_t(bounds[p]),
                         keys.begin() + std::ptrdiff_t(bounds[p + 1]), less);
    };
    auto run_all = [](std::size_t n, const std::function<void(std::size_t)>& job) {
        std::vector<std::thread> pool;
        for (std::size_t i = 1; i < n; ++i) {
            try {
                pool.emplace_back(job, i);
            } catch (const std::system_error&) {
                job(i);  // no thread to be had: here
            }
        }
        job(0);
        for (auto& t : pool) t.join();
    };
    run_all(parts, sort_part);
    for (std::size_t width = 1; width < parts; width *= 2) {
        std::vector<std::size_t> lefts;
        for (std::size_t p = 0; p + width < parts; p += 2 * width) lefts.push_back(p);
        run_all(lefts.size(), [&](std::size_t i) {
            const std::size_t p = lefts[i];
            const std::size_t mid = bounds[p + width], end = bounds[std::min(parts, p + 2 * width)];
            std::inplace_merge(keys.begin() + std::ptrdiff_t(bounds[p]), keys.begin() + std::ptrdiff_t(mid),
                               keys.begin() + std::ptrdiff_t(end), less);
        });
    }
}

}  // namespace

std::optional<ColumnOrder> make_column_order(const std::vector<Song>& all, std::string_view column) {
    auto field = sort_field_of(column);
    if (!field) return std::nullopt;
    std::vector<TextKey> keyed;
    keyed.reserve(all.size());
    for (const Song& s : all) keyed.push_back(key_of(field.of(s), &s));
    stable_sort_keys(keyed, key_less);
    ColumnOrder out;
    out.ascending.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].text != keyed[i - 1].text) out.run_starts.push_back(std::uint32_t(i));
        out.ascending.push_back(static_cast<std::uint32_t>(keyed[i].song - all.data()));
    }
    out.run_starts.push_back(static_cast<std::uint32_t>(keyed.size()));
    return out;
}

std::vector<const Song*> get_filtered_songs(const std::vector<Song>& all, const FilterSortState& state,
                                            const ColumnOrder& order) {
    std::vector<const Song*> out;
    out.reserve(all.size());
    const std::string& value = state.current_filter_value;
    const auto field = filter_field_of(state.current_filter_target);
    auto take = [&](std::uint32_t i) {
        const Song& s = all[i];
        if (value.empty() || field.of(s) == value) out.push_back(&s);
    };
    if (state.sort_ascending) {
        for (std::uint32_t i : order.ascending) take(i);
    } else {
        // Runs of equal texts from the greatest down, each in library order:
        // what the reversed comparison's stable sort gives.
        for (std::size_t r = order.run_starts.size() - 1; r-- > 0;)
            for (std::uint32_t k = order.run_starts[r]; k < order.run_starts[r + 1]; ++k)
                take(order.ascending[k]);
    }
    return out;
}

void FilterSort::forget_orders_of_old_library() const {
    if (orders_generation_ != library_.generation()) {
        orders_.clear();
        orders_generation_ = library_.generation();
    }
}

const ColumnOrder* FilterSort::order_for(std::string_view column) const {
    const auto& all = library_.all_songs_data();
    forget_orders_of_old_library();
    for (const auto& k : orders_)
        if (k.column == column) return k.order.ascending.size() == all.size() ? &k.order : nullptr;
    auto made = make_column_order(all, column);
    if (!made) return nullptr;
    orders_.push_back({std::string(column), std::move(*made)});
    return &orders_.back().order;
}

std::vector<const Song*> FilterSort::get_filtered_songs() const {
    if (!memo_ || memo_->generation != library_.generation() || !(memo_->state == state_)) {
        const auto& all = library_.all_songs_data();
        const ColumnOrder* order = order_for(state_.current_sort_column);
        memo_ = Memo{library_.generation(), state_,
                     order ? velmora::get_filtered_songs(all, state_, *order)
                           : velmora::get_filtered_songs(all, state_)};
    }
    return memo_->songs;
}

std::optional<std::string_view> FilterSort::next_missing_sort_order() const {
    forget_orders_of_old_library();
    for (const auto& c : SORT_COLUMNS) {
        const bool kept =
            std::any_of(orders_.begin(), orders_.end(), [&](const auto& k) { return k.column == c.id; });
        if (!kept && sort_field_of(c.id)) return c.id;
    }
    return std::nullopt;
}

bool FilterSort::prepare_next_sort_order() const {
    const auto column = next_missing_sort_order();
    if (!column) return false;
    order_for(*column);
    return true;
}

bool FilterSort::keep_sort_order(std::uint64_t generation, std::string_view column, ColumnOrder order) const {
    forget_orders_of_old_library();
    if (generation != library_.generation() || !sort_field_of(column) || has_sort_order(column)) return false;
    if (order.ascending.size() != library_.all_songs_data().size()) return false;
    orders_.push_back({std::string(column), std::move(order)});
    return true;
}

bool FilterSort::has_sort_order(std::string_view column) const {
    if (orders_generation_ != library_.generation()) return false;
    return std::any_of(orders_.begin(), orders_.end(), [&](const auto& k) { return k.column == column; });
}

std::vector<std::string> FilterSort::filter_values(std::string_view target_label) const {
    const auto field = filter_field_of(target_label);
    std::string_view column;
    for (const auto& c : SONG_COLUMNS)
        if (c.sortable && c.kind == ColumnKind::Field && c.field == field) column = c.key;
    const auto& all = library_.all_songs_data();
    // Without a kept order the distinct values are gathered: far less work
    // than sorting the whole library, which is left to the order follower.
    const ColumnOrder* order = column.empty() || !has_sort_order(column) ? nullptr : order_for(column);
    if (!order) return collect_filter_values(all, target_label);
    // Ascending byte order, one run per distinct text; only the first run
    // can be the empty text.
    std::vector<std::string> out;
    out.reserve(order->run_starts.size());
    for (std::size_t r = 0; r + 1 < order->run_starts.size(); ++r) {
        const std::string& text = field.of(all[order->ascending[order->run_starts[r]]]);
        if (!text.empty()) out.push_back(text);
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
