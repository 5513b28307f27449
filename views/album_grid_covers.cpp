// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid_covers.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

#include "library/audio_metadata.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "song/song_fields.h"
#include "ui/pixel_ratio.h"
#include "views/album_grid_layout.h"

namespace velmora {

std::vector<AlbumFirstFile> first_file_per_album(const std::vector<Song>& songs) {
    std::vector<AlbumFirstFile> out;
    std::unordered_set<std::string_view> seen;
    static const std::string unknown(UNKNOWN_TEXT);
    std::string_view previous;
    bool any = false;
    for (const Song& s : songs) {
        const std::string& name = s.album.empty() ? unknown : s.album;
        // An album's songs mostly come together: no look-up for a repeat.
        if (any && name == previous) continue;
        previous = name;
        any = true;
        if (seen.insert(name).second) out.push_back({name, s.filepath});
    }
    return out;
}

QImage make_grid_placeholder(qreal ratio) {
    const int side = device_length(GRID_COVER_SIDE, ratio);
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(QColor(45, 45, 45, 255));
    return make_rounded_corners(img, device_length(GRID_COVER_RADIUS, ratio));
}

namespace {

std::optional<QImage> load_one(const std::string& file, const CoverReader& read_cover, qreal ratio) {
    try {
        const auto bytes = read_cover ? read_cover(file) : std::nullopt;
        if (!bytes || bytes->empty()) return std::nullopt;
        return image::make_rounded_cover(*bytes, device_length(GRID_COVER_SIDE, ratio),
                                         device_length(GRID_COVER_RADIUS, ratio));
    } catch (...) {
        // An unreadable cover becomes the placeholder.
        return std::nullopt;
    }
}

// 4:4:4 at this quality keeps every channel within a few levels of the
// pixels; the cards cannot be told apart.
constexpr int COMPACT_QUALITY = 92;

}  // namespace

QByteArray encode_compact_cover(const QImage& rounded_cover) {
    if (rounded_cover.isNull()) return {};
    return image::encode_jpeg_444(rounded_cover, COMPACT_QUALITY);
}

QImage decode_compact_cover(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QByteArray data = bytes;
    QBuffer buf(&data);
    if (!buf.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buf, "jpeg");
    const QImage img = reader.read();
    // The cache may hold covers made for screens of different density: each
    // keeps the ratio it was made at, told by its side.
    if (img.isNull() || img.width() != img.height() || img.width() < GRID_COVER_SIDE) return {};
    const qreal ratio = static_cast<qreal>(img.width()) / GRID_COVER_SIDE;
    return make_rounded_corners(img, device_length(GRID_COVER_RADIUS, ratio));
}

QByteArray load_compact_album_cover(const std::string& file, const CoverReader& read_cover, qreal ratio) {
    const auto img = load_one(file, read_cover, ratio);
    return img ? encode_compact_cover(*img) : QByteArray();
}

std::vector<std::optional<QImage>> load_album_covers(const std::vector<std::string>& files,
                                                     const CoverReader& read_cover, unsigned max_threads,
                                                     qreal ratio) {
    std::vector<std::optional<QImage>> out(files.size());
    const std::size_t threads = std::min<std::size_t>(std::max(1u, max_threads), (files.size() + 3) / 4);
    if (threads <= 1) {
        for (std::size_t i = 0; i < files.size(); ++i) out[i] = load_one(files[i], read_cover, ratio);
        return out;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            out[i] = load_one(files[i], read_cover, ratio);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& th : pool) th.join();
    return out;
}

}  // namespace velmora
