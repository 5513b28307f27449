// SPDX-License-Identifier: GPL-3.0-or-later
#include "covers/cover_sizes.h"

#include <QBuffer>
#include <QImageReader>

#include "library/image_ops.h"
#include "library/image_thumbnail.h"

namespace velmora {

CoverSizes make_cover_sizes(const std::optional<std::string>& bytes, const CoverWants& wants) {
    CoverSizes out;
    // Sized before the early return, so rounded[i] always answers wants.rounded[i], even with no
    // cover.
    out.rounded.resize(wants.rounded.size());
    // Copied before any check, so bytes that cannot be decoded are still handed over.
    if (wants.bytes) out.bytes = bytes;
    if (!bytes || bytes->empty()) return out;
    // Each size on its own: a cover one step cannot handle leaves the others.
    try {
        if (wants.thumbnail) out.thumbnail = encode_thumbnail(*bytes);
    } catch (...) {
        out.thumbnail.clear();
    }
    try {
        if (wants.grid_card)
            if (const auto img =
                    image::make_rounded_cover(*bytes, wants.grid_card->side, wants.grid_card->radius))
                out.grid_card = encode_cached_card(*img);
    } catch (...) {
        out.grid_card.clear();
    }
    // Every side is made from the original bytes, not scaled from another result, and has its own
    // try, so one failure empties only its own slot.
    for (std::size_t i = 0; i < wants.rounded.size(); ++i) {
        try {
            out.rounded[i] =
                image::make_rounded_cover(*bytes, wants.rounded[i].side, wants.rounded[i].radius);
        } catch (...) {
            out.rounded[i].reset();
        }
    }
    try {
        // Neither a missing result nor a null image sets full_view, so a value there is always a
        // picture.
        if (wants.full_view)
            if (const auto img = image::decode_image(*bytes, 0); img && !img->isNull())
                out.full_view = image::drop_alpha(*img);
    } catch (...) {
        out.full_view.reset();
    }
    return out;
}

QByteArray encode_cached_card(const QImage& rounded_cover) { return image::encode_png_rgba(rounded_cover); }

QImage decode_cached_card(const QByteArray& bytes, int min_side) {
    if (bytes.isEmpty() || min_side <= 0) return {};
    // QBuffer wants a non-const array; this copy shares the data until written to.
    QByteArray data = bytes;
    QBuffer buf(&data);
    if (!buf.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buf, "png");
    // No card is larger than a few times the grid's side.
    const QSize size = reader.size();
    // The size is checked before the pixels are decoded, so an unfit card is turned away early.
    // With min_side 100, squares from 100 to 1600 pass.
    if (!size.isValid() || size.width() != size.height() || size.width() < min_side ||
        size.width() > 16 * min_side)
        return {};
    const QImage img = reader.read();
    // The decoded picture must also match the size announced beforehand.
    if (img.isNull() || img.size() != size) return {};
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace velmora
