// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The covers of the album grid: the shared placeholder, each album's first
// file (whose cover is the card's), and the card's cached form at the grid's
// size. The covers themselves are made by the cover service
// (covers/cover_service.h). QImage and QByteArray only.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "covers/cover_sizes.h"
#include "library/cover_reader.h"
#include "song/song.h"

namespace velmora {

struct AlbumFirstFile {
    std::string album;     // "Unknown" when the song has none
    std::string filepath;  // of the album's first song
    bool operator==(const AlbumFirstFile&) const = default;
};

// One entry per distinct album, in order of first appearance.
std::vector<AlbumFirstFile> first_file_per_album(const std::vector<Song>& songs);

// A preload's albums: each album's name and first file in order of first
// appearance, where each name is, and the set of the files.
struct GridPreloadFiles {
    GridPreloadFiles() = default;
    explicit GridPreloadFiles(std::vector<AlbumFirstFile> entries);
    GridPreloadFiles(GridPreloadFiles&&) = default;
    GridPreloadFiles& operator=(GridPreloadFiles&&) = default;
    std::vector<std::string> names;
    std::vector<std::string> files;
    std::unordered_map<std::string_view, std::uint32_t> where;  // views into names
    // Every album's first file: the cover cache keeps the rows of these only.
    std::unordered_set<std::string> keep;
};

// Covers are made for a screen of device pixel ratio `ratio` (read on the
// user-interface thread and passed in): 140 x 140 logical pixels are that many
// times the pixels, with the corner radius scaled alike, so the corners are as
// fine as the screen. At ratio 1 they are exactly 140 x 140 with radius 12.

// 140 x 140, colour (45, 45, 45, 255), corners rounded with radius 12.
QImage make_grid_placeholder(qreal ratio = 1.0);

// The rounded 140 x 140 cover of each file, or no value when it has none or
// it cannot be decoded. Runs the files on up to `max_threads` threads; the
// reader must be safe to call from several threads for different files.
// (What the preload did before the cover cache; kept to measure against.)
std::vector<std::optional<QImage>> load_album_covers(const std::vector<std::string>& files,
                                                     const CoverReader& read_cover, unsigned max_threads,
                                                     qreal ratio = 1.0);

// A grid card at the screen's pixel ratio.
RoundedSide grid_card_side(qreal ratio);
// A cached grid card (encode_cached_card) back to the rounded cover, pixel
// for pixel as it was made (a square of at least 140), or a null image when
// the bytes are bad.
QImage decode_cached_card(const QByteArray& bytes);

}  // namespace velmora
