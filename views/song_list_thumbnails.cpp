// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/song_list_thumbnails.h"

#include <algorithm>
#include <cmath>

#include "library/image_thumbnail.h"
#include "library/song_database.h"

namespace velmora {

// Picks the rows that get images and finds each image. get_thumbnail tries the cache, then the
// stored text, then the audio file's cover, whose encoded text is stored before it is decoded;
// image_from_text caches the result of either path. After a DatabaseBusy, lookups that miss the
// cache return a null pixmap until busy_until_ has passed.
RowWindow thumbnail_window(int row_count, double scroll_fraction) {
    if (row_count <= 0) return {};
    if (!std::isfinite(scroll_fraction)) scroll_fraction = 0.0;
    scroll_fraction = std::clamp(scroll_fraction, 0.0, 1.0);
    // The small bias keeps e.g. 0.29 * 100 from landing on 28.999...
    int top = static_cast<int>(std::floor(scroll_fraction * row_count + 1e-9));
    top = std::min(top, row_count);
    // With 1000 rows and a fraction of 0.5, top is 500 and the window [450, 550); a top of 10
    // gives [0, 60).
    return {std::max(0, top - THUMBNAIL_ROWS_ABOVE), std::min(row_count, top + THUMBNAIL_ROWS_FROM_TOP)};
}

std::optional<QPixmap> ThumbnailProvider::image_from_text(const std::string& file_path,
                                                          const std::string& text) {
    auto img = io_.decode_thumbnail(text);
    if (!img || img->isNull()) return std::nullopt;
    QPixmap pm = QPixmap::fromImage(*img);
    if (pm.isNull()) return std::nullopt;
    cache_.set(file_path, pm);
    return pm;
}

std::chrono::steady_clock::time_point ThumbnailProvider::now() const {
    return io_.now ? io_.now() : std::chrono::steady_clock::now();
}

QPixmap ThumbnailProvider::get_thumbnail(const std::string& file_path) {
    if (auto hit = cache_.get(file_path)) return *hit;
    if (busy_until_ && now() < *busy_until_) return {};
    try {
        auto stored = io_.read_thumbnail(file_path);
        // No value ends the lookup, while an empty text goes on to the cover in the audio file.
        if (!stored) return {};
        if (!stored->empty()) return image_from_text(file_path, *stored).value_or(QPixmap());

        auto cover = io_.extract_image_data(file_path);
        if (!cover) return {};
        std::string text = io_.encode_thumbnail(*cover);
        if (text.empty()) return {};
        // If this throws, the decode below is skipped and the row gets no image in this pass.
        io_.write_thumbnail(file_path, text);
        return image_from_text(file_path, text).value_or(QPixmap());
    } catch (const DatabaseBusy&) {
        busy_until_ = now() + BUSY_BACKOFF;
        emit busy(BUSY_BACKOFF);
        return {};
    } catch (...) {
        // Damaged data costs this pass's image only.
        return {};
    }
}

}  // namespace velmora
