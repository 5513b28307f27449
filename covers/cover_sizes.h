// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One cover's bytes turned into every size the window shows it at: the song
// list's stored thumbnail text, a grid card (in its cached form),
// rounded jackets and cards, the now-playing view's picture, the bytes as
// stored for MPRIS. QImage and QByteArray only, so any thread may call it.
#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A rounded square in device pixels.
struct RoundedSide {
    int side = 0;
    int radius = 0;
    bool operator==(const RoundedSide&) const = default;
};

// What one read of a cover is to give.
struct CoverWants {
    bool bytes = false;      // exactly as stored
    bool thumbnail = false;  // Base64 of the 70 x 70 PNG the song list stores
    std::optional<RoundedSide> grid_card;
    std::vector<RoundedSide> rounded;  // jackets and cards, in this order
    bool full_view = false;            // the decoded picture, alpha dropped
};

// Each asked size, or its empty form: the file has no cover, or a cover
// that cannot be decoded (every size then comes out empty, as the window
// shows a cover it cannot read: placeholder, blank jacket, no thumbnail).
struct CoverSizes {
    std::optional<std::string> bytes;
    std::string thumbnail;                       // empty: none
    QByteArray grid_card;                        // cached form; empty: the placeholder
    std::vector<std::optional<QImage>> rounded;  // one per asked size
    std::optional<QImage> full_view;
};

CoverSizes make_cover_sizes(const std::optional<std::string>& bytes, const CoverWants& wants);

// A grid card as the cover cache keeps it: the rounded cover's pixels
// exactly, as a PNG (alpha and all, so the corners come back as they were
// made). Empty bytes stand for the placeholder.
QByteArray encode_cached_card(const QImage& rounded_cover);
// The rounded cover again, pixel for pixel as it was made (a square of at
// least `min_side`: a card made for a denser screen keeps its size), or a
// null image when the bytes are bad.
QImage decode_cached_card(const QByteArray& bytes, int min_side);

}  // namespace velmora
