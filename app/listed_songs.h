// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The songs as the list shows them (the filter and the sort over the
// library), which is what the play order steps through.
#include <cstdint>
#include <vector>

#include "playback/play_order.h"
#include "views/filter_sort.h"

namespace velmora {

class ListedSongs final : public ShownSongs {
public:
    explicit ListedSongs(const FilterSort& filter) : filter_(filter) {}
    std::vector<Song> filtered_songs() const override;
    // The library's generation, the filter and the sort, hashed.
    std::uint64_t stamp() const override;

private:
    const FilterSort& filter_;
};

}  // namespace velmora
