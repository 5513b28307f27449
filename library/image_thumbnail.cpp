// SPDX-License-Identifier: GPL-3.0-or-later
// The rounded-corner mask and the stored thumbnail text.
#include "library/image_thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <algorithm>

#include "library/audio_metadata.h"
#include "library/image_ops.h"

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
    const long limit = long(r) * r + r;  // pixel centres within r + 1/2
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int cy = y < r ? r : (y > h - r ? h - r : y);
        for (int x = 0; x < w; ++x) {
            const int cx = x < r ? r : (x > w - r ? w - r : x);
            const long dx = x - cx, dy = y - cy;
            const int a = dx * dx + dy * dy <= limit ? 255 : 0;
            p[x] = (p[x] & 0x00FFFFFFu) | (QRgb(a) << 24);
        }
    }
    return out;
}

std::string encode_thumbnail(const std::string& cover_bytes) {
    try {
        constexpr int SIDE = 70;
        const auto img = image::decode_image(cover_bytes, SIDE);
        if (!img) return {};
        const QImage sized = image::resize_lanczos(*img, SIDE, SIDE);
        if (sized.isNull()) return {};
        const QImage rounded = make_rounded_corners(sized, 8);
        if (rounded.isNull()) return {};
        QByteArray png;
        QBuffer buf(&png);
        if (!buf.open(QIODevice::WriteOnly)) return {};
        QImageWriter writer(&buf, "png");
        // Middle zlib level: a few percent larger than the default, three times faster.
        writer.setQuality(50);
        if (!writer.write(rounded)) return {};
        const QByteArray b64 = png.toBase64();
        return std::string(b64.constData(), std::size_t(b64.size()));
    } catch (...) {
        return {};
    }
}

}  // namespace velmora
