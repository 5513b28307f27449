// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listed_songs.h"

#include <functional>
#include <string>

namespace velmora {

// Copies the filter's current songs out by value, so the result does not point into the library,
// and condenses what the list depends on into one stamp.
std::vector<Song> ListedSongs::filtered_songs() const {
    std::vector<Song> out;
    const auto ptrs = filter_.get_filtered_songs();
    out.reserve(ptrs.size());
    for (const Song* s : ptrs) out.push_back(*s);
    return out;
}

std::uint64_t ListedSongs::stamp() const {
    const FilterSortState& fs = filter_.state();
    std::uint64_t h = filter_.library().generation();
    // Multiplying before each xor makes the order of the three strings count.
    for (const std::string* t :
         {&fs.current_filter_target, &fs.current_filter_value, &fs.current_sort_column})
        h = h * 1000003u ^ std::hash<std::string>{}(*t);
    return h * 1000003u ^ static_cast<std::uint64_t>(fs.sort_ascending);
}

}  // namespace velmora
