// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/image_ops.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>

namespace velmora::image {

namespace {
// Refused before anything is allocated: no real cover comes near this.
constexpr qint64 MAX_DECODE_PIXELS = 40'000'000;

// Shares the string's memory without copying, so the string must outlive the returned array.
QByteArray as_bytes(const std::string& s) {
    return QByteArray::fromRawData(s.data(), static_cast<qsizetype>(s.size()));
}

// Largest DCT reduction (1/2, 1/4, 1/8) that still leaves at least the target.
int jpeg_reduction(QSize full, QSize target) {
    if (!target.isValid() || target.isEmpty()) return 1;
    // For a target of 140 x 140, a 1200 x 1200 image gives 8 (150 is enough), a 1000 x 1000 one
    // gives 4 (125 would be too small, 250 is not), and one of 560 or less on either side is
    // decoded in full.
    if (full.width() <= 4 * target.width() || full.height() <= 4 * target.height()) return 1;
    for (int s : {8, 4, 2})
        if (full.width() / s >= target.width() && full.height() / s >= target.height()) return s;
    return 1;
}
}  // namespace

std::optional<QImage> decode_image_for(const std::string& bytes, QSize target) {
    try {
        if (bytes.empty()) return std::nullopt;
        QByteArray data = as_bytes(bytes);
        QBuffer buf(&data);
        if (!buf.open(QIODevice::ReadOnly)) return std::nullopt;
        QImageReader reader(&buf);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead()) return std::nullopt;
        const QSize full = reader.size();
        // The size comes from the header, before the pixels are decoded, and is multiplied in 64
        // bits. A reader that cannot tell the size skips this check.
        if (full.isValid() && qint64(full.width()) * full.height() > MAX_DECODE_PIXELS) return std::nullopt;
        if (full.isValid() && reader.format() == "jpeg") {
            const int s = jpeg_reduction(full, target);
            // Rounds up, as libjpeg does for its reduced sizes: 1205 at 1/8 becomes 151.
            if (s > 1) reader.setScaledSize(QSize((full.width() + s - 1) / s, (full.height() + s - 1) / s));
        }
        QImage img = reader.read();
        if (img.isNull()) return std::nullopt;
        return img;
    } catch (...) {
        return std::nullopt;
    }
}

// Without a positive side the target is an invalid QSize, for which jpeg_reduction returns 1.
std::optional<QImage> decode_image(const std::string& bytes, int target_side) {
    return decode_image_for(bytes, target_side > 0 ? QSize(target_side, target_side) : QSize());
}

// The decoder may stop at a reduced size that is still at least side, and resize_lanczos does the
// rest. Both sides are forced to side, so an image that is not square is stretched, not cropped.
std::optional<QImage> make_rounded_cover(const std::string& bytes, int side, int radius) {
    try {
        if (side <= 0) return std::nullopt;
        const auto img = decode_image(bytes, side);
        if (!img) return std::nullopt;
        const QImage sized = resize_lanczos(*img, side, side);
        if (sized.isNull()) return std::nullopt;
        QImage out = make_rounded_corners(sized, radius);
        if (out.isNull()) return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QImage> decode_thumbnail(const std::string& b64) {
    try {
        const auto decoded =
            QByteArray::fromBase64Encoding(as_bytes(b64), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
        return decode_image(std::string(decoded.decoded.constData(), std::size_t(decoded.decoded.size())));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmora::image

namespace velmora {

QImage make_rounded_corners(const QImage& img, int radius) {
    if (img.isNull()) return QImage();
    const int w = img.width(), h = img.height();
    // Greyscale and palette images come out as ARGB32 (equal channels for grey):
    // Qt has no grey-with-alpha format.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) return QImage();
    // A rounded rectangle over the box (0,0)-(w,h), both corners inclusive, so
    // the right and bottom corners are cut one pixel less deep; hard edges.
    const int r = std::clamp(radius, 0, std::min(w, h) / 2);
    // (r + 1/2)² is r² + r + 1/4, and squared distances here are whole numbers, so the 1/4 can go.
    // For r = 2 the limit is 6: an offset of (2, 1) gives 5 and stays, (2, 2) gives 8 and is cut.
    const long limit = long(r) * r + r;  // pixel centres within r + 1/2
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Between the corners cy equals y, so dy is 0 and the row is cut only by its horizontal
        // distance, which never exceeds r.
        const int cy = y < r ? r : (y > h - r ? h - r : y);
        for (int x = 0; x < w; ++x) {
            const int cx = x < r ? r : (x > w - r ? w - r : x);
            const long dx = x - cx, dy = y - cy;
            const int a = dx * dx + dy * dy <= limit ? 255 : 0;
            // The mask replaces the old alpha instead of multiplying it, so transparent source
            // pixels inside the shape become opaque. ARGB32 is not premultiplied, so the colour
            // bits can stay as they are.
            p[x] = (p[x] & 0x00FFFFFFu) | (QRgb(a) << 24);
        }
    }
    return out;
}

}  // namespace velmora
