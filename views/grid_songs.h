// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the album grid reads: the songs it shows, the library they point
// into, and the stamp that says whether its kept groups still hold.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/song_library.h"
#include "song/song.h"
#include "views/filter_sort.h"

namespace velmora {

class GridSongs {
public:
    virtual ~GridSongs() = default;
    // Pointers into all_songs(), valid until the next reload.
    virtual std::vector<const Song*> filtered_songs() const = 0;
    virtual const std::vector<Song>& all_songs() const = 0;
    // The same list held for another thread, or null when it cannot be:
    // with it, the albums of a reloaded library are gathered off the
    // user-interface thread.
    virtual std::shared_ptr<const std::vector<Song>> shared_songs() const { return nullptr; }
    // Moves with every reload of all_songs(): while it stands, the albums,
    // their categories and order are kept, and a drawing of the same songs
    // at the same width keeps the drawing there is.
    virtual std::uint64_t generation() const = 0;
};

// The window's grid: the filter's songs of the library.
class FilteredLibrary : public GridSongs {
public:
    FilteredLibrary(const FilterSort& filter, const SongLibrary& library)
        : filter_(filter), library_(library) {}
    std::vector<const Song*> filtered_songs() const override { return filter_.get_filtered_songs(); }
    const std::vector<Song>& all_songs() const override { return library_.all_songs_data(); }
    std::shared_ptr<const std::vector<Song>> shared_songs() const override { return library_.shared_songs(); }
    std::uint64_t generation() const override { return library_.generation(); }

private:
    const FilterSort& filter_;
    const SongLibrary& library_;
};

}  // namespace velmora
