// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from the rest of the list so that code using fakes links without
// the tag reader and the image helpers.
#include "library/audio_metadata.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "ui/pixel_ratio.h"
#include "views/song_list_thumbnails.h"

namespace velmora {

ThumbnailIo make_thumbnail_io(const SongDatabase& db) {
    ThumbnailIo io;
    const SongDatabase quick = db.with_busy_timeout(SongDatabase::UI_BUSY_TIMEOUT_MS);
    io.read_thumbnail = [quick](const std::string& p) { return quick.read_thumbnail(p); };
    io.write_thumbnail = [quick](const std::string& p, const std::string& t) { quick.write_thumbnail(p, t); };
    io.extract_image_data = [](const std::string& p) { return extract_image_data(p); };
    io.encode_thumbnail = [](const std::string& bytes) { return encode_thumbnail(bytes); };
    io.decode_thumbnail = [](const std::string& text) -> std::optional<QImage> {
        auto img = image::decode_thumbnail(text);
        if (!img || img->isNull()) return std::nullopt;
        const qreal ratio = image_pixel_ratio();
        if (ratio == 1.0) return make_rounded_corners(*img, 8);
        // The stored thumbnail has 70 pixels a side; on a denser screen it is
        // resampled once and rounded at that density, so the corners stay sharp.
        const int side = device_length(img->width(), ratio);
        const QImage sized = image::resize_lanczos(*img, side, device_length(img->height(), ratio));
        return with_pixel_ratio(make_rounded_corners(sized, device_length(8, ratio)), ratio);
    };
    return io;
}

}  // namespace velmora
