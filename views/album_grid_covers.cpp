// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid_covers.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

#include "library/image_ops.h"
#include "song/song_fields.h"
#include "ui/pixel_ratio.h"
#include "views/album_grid_layout.h"

namespace velmora {

// The views in seen and previous refer to the songs' own strings or to the static unknown, not to
// the entries of out, which may move as out grows. They need album.str() to return a reference
// that lives as long as the songs.
std::vector<AlbumFirstFile> first_file_per_album(const std::vector<Song>& songs) {
    std::vector<AlbumFirstFile> out;
    std::unordered_set<std::string_view> seen;
    static const std::string unknown(UNKNOWN_TEXT);
    std::string_view previous;
    bool any = false;
    for (const Song& s : songs) {
        const std::string& name = s.album.empty() ? unknown : s.album.str();
        // An album's songs mostly come together: no look-up for a repeat.
        if (any && name == previous) continue;
        previous = name;
        any = true;
        // For albums A, A, B, A the second A stops at the comparison above and the last one fails
        // this insert, leaving A and B, each with the file of its first song.
        if (seen.insert(name).second) out.push_back({name, s.filepath});
    }
    return out;
}

GridPreloadFiles::GridPreloadFiles(std::vector<AlbumFirstFile> entries) {
    names.reserve(entries.size());
    files.reserve(entries.size());
    keep.reserve(entries.size());
    for (auto& entry : entries) {
        // The path is copied into the set before it is moved into files; the other way round the
        // set would receive a moved-from string.
        keep.insert(entry.filepath);
        names.push_back(std::move(entry.album));
        files.push_back(std::move(entry.filepath));
    }
    // After the last push: the views stay valid as long as names is not grown.
    where.reserve(names.size());
    // Moving the whole struct hands over the buffer of names, so these views survive it. Copying
    // would leave them pointing into the source, and the declared move operations rule that out.
    for (std::uint32_t i = 0; i < names.size(); ++i) where.emplace(names[i], i);
}

QImage make_grid_placeholder(qreal ratio) {
    const int side = device_length(GRID_COVER_SIDE, ratio);
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(QColor(45, 45, 45, 255));
    return make_rounded_corners(img, device_length(GRID_COVER_RADIUS, ratio));
}

RoundedSide grid_card_side(qreal ratio) {
    return {device_length(GRID_COVER_SIDE, ratio), device_length(GRID_COVER_RADIUS, ratio)};
}

QImage decode_cached_card(const QByteArray& bytes) { return decode_cached_card(bytes, GRID_COVER_SIDE); }

namespace {

// Gives no value when there is no reader or the reader throws. The catch matters on the pool
// threads of load_album_covers, where an escaping exception would end the process.
std::optional<QImage> load_one(const std::string& file, const CoverReader& read_cover, qreal ratio) {
    std::optional<std::string> bytes;
    try {
        bytes = read_cover ? read_cover(file) : std::nullopt;
    } catch (...) {
        return std::nullopt;  // an unreadable cover becomes the placeholder
    }
    CoverWants wants;
    // Just one rounded size is asked for, so front() below is that card.
    wants.rounded = {grid_card_side(ratio)};
    return make_cover_sizes(bytes, wants).rounded.front();
}

}  // namespace

std::vector<std::optional<QImage>> load_album_covers(const std::vector<std::string>& files,
                                                     const CoverReader& read_cover, unsigned max_threads,
                                                     qreal ratio) {
    // Sized up front so that each thread writes its own elements without a lock, and results keep
    // the order of files.
    std::vector<std::optional<QImage>> out(files.size());
    // One thread per four files, rounded up, within max_threads: 9 files with a limit of 8 give 3
    // threads. Up to 4 files, or a limit of 0 or 1, stay on the calling thread.
    const std::size_t threads = std::min<std::size_t>(std::max(1u, max_threads), (files.size() + 3) / 4);
    if (threads <= 1) {
        for (std::size_t i = 0; i < files.size(); ++i) out[i] = load_one(files[i], read_cover, ratio);
        return out;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter gives each index to one thread, so a slow file does not hold up the
        // others.
        for (std::size_t i = next++; i < files.size(); i = next++)
            out[i] = load_one(files[i], read_cover, ratio);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    // Counts from 1 because the calling thread runs work() as well.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The threads use next and out by reference, so they must finish before the return.
    for (auto& th : pool) th.join();
    return out;
}

}  // namespace velmora
