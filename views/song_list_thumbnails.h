// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the song list's thumbnails come from: the cache, then the text stored
// in the database, then the cover inside the audio file (stored back for the
// next run). Also the window of rows that holds images at all.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "library/cover_reader.h"
#include "library/image_thumbnail.h"
#include "views/tree_photo_cache.h"

namespace velmora {

class SongDatabase;

// Rows [begin, end) that get thumbnails: 50 above the top visible row, the top
// row and 49 below, clipped to the list.
struct RowWindow {
    int begin = 0;
    int end = 0;
    bool contains(int row) const { return row >= begin && row < end; }
    bool operator==(const RowWindow&) const = default;
};
inline constexpr int THUMBNAIL_ROWS_ABOVE = 50;
inline constexpr int THUMBNAIL_ROWS_FROM_TOP = 50;

// `scroll_fraction` is the part of the whole list above the visible top edge.
RowWindow thumbnail_window(int row_count, double scroll_fraction);

// The outside operations a lookup needs; each may throw, which costs only
// this lookup's image.
struct ThumbnailIo {
    // S5: stored text, or no value when no song has this path.
    std::function<std::optional<std::string>(const std::string& file_path)> read_thumbnail;
    // S6: store the text for this path and commit.
    std::function<void(const std::string& file_path, const std::string& text)> write_thumbnail;
    // Embedded cover bytes of the audio file, or no value.
    CoverReader extract_image_data;
    // Cover bytes to the stored thumbnail text ("" when it cannot be made).
    std::function<std::string(const std::string& cover_bytes)> encode_thumbnail;
    // Stored text to the rounded image shown in the row, or no value.
    std::function<std::optional<QImage>(const std::string& text)> decode_thumbnail;
    // The clock of the back-off below; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The real operations: S5/S6 on `db` with the short busy wait of the
// user-interface thread, the tag reader and the image helpers.
ThumbnailIo make_thumbnail_io(const SongDatabase& db);

class ThumbnailProvider : public QObject {
    Q_OBJECT
public:
    // Once a lookup has found the database locked elsewhere, the lookups of
    // the next BUSY_BACKOFF give no image without asking it, so that a pass
    // over many rows waits for the lock once, not once per row.
    static constexpr std::chrono::milliseconds BUSY_BACKOFF{500};

    ThumbnailProvider(TreePhotoCache& cache, ThumbnailIo io) : cache_(cache), io_(std::move(io)) {}

    // The thumbnail of one song, or a null pixmap. A null result is never cached.
    QPixmap get_thumbnail(const std::string& file_path);
    TreePhotoCache& cache() { return cache_; }

signals:
    // A back-off has started, of this length: the list runs a pass again
    // then, so the rows get their images once the lock is gone.
    void busy(std::chrono::milliseconds retry_in);

private:
    std::optional<QPixmap> image_from_text(const std::string& file_path, const std::string& text);

    std::chrono::steady_clock::time_point now() const;

    TreePhotoCache& cache_;
    ThumbnailIo io_;
    std::optional<std::chrono::steady_clock::time_point> busy_until_;
};

}  // namespace velmora
