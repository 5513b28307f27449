// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The album grid's groups kept per library: every album's name, header
// category and place in the grid's order is worked out once when the library
// changes, so that a drawing only marks the albums of the filtered songs (and
// their first songs' artists) in one pass, without hashing or sorting.
// Gives exactly group_grid_albums(collect_grid_albums(songs), ...).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song/song.h"
#include "views/album_grid_covers.h"
#include "views/album_grid_layout.h"

namespace velmora {

class AlbumGroupsIndex {
public:
    // Indexes `all` (the whole library) under `generation`.
    void build(const std::vector<Song>& all, std::uint64_t generation, const CategoryOf& category_of,
               const CategoryKey& category_key);
    bool built_for(const std::vector<Song>& all, std::uint64_t generation) const {
        return built_ && generation_ == generation && base_ == all.data() && size_ == all.size();
    }
    // The groups of `songs`, each a record of the indexed library; false (and
    // nothing written) when one is not.
    // The references point into this index and the songs.
    bool groups_of(const std::vector<const Song*>& songs, std::vector<GridCategoryRef>& out);

    // Every album's first file, in order of first appearance in the indexed
    // library `all`: exactly first_file_per_album(all). Reads only what the
    // build made, so it may run on another thread while groups_of runs here.
    std::vector<AlbumFirstFile> first_files(const std::vector<Song>& all) const;
    // The album's place in the library's album order (byte order of the
    // name), or no value when the library has no such album.
    std::optional<std::uint32_t> find(std::string_view name) const;
    // The library position of the album's first song.
    std::size_t first_song(std::uint32_t album) const { return first_song_[album]; }

private:
    bool built_ = false;
    std::uint64_t generation_ = 0;
    const Song* base_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> album_of_;  // per library position
    // Per album, in grid order (category key, then name): name and category.
    std::vector<std::string> names_;
    std::vector<std::uint32_t> category_of_;
    std::vector<std::string> categories_;
    std::vector<std::string> category_keys_;
    std::vector<std::size_t> first_song_;       // per album
    std::vector<std::uint32_t> by_appearance_;  // albums by first song
    // Scratch of groups_of: the pass that last saw an album, and its artist.
    std::vector<std::uint32_t> seen_;
    std::vector<const std::string*> artist_;
    std::uint32_t pass_ = 0;
};

}  // namespace velmora
