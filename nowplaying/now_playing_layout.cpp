// SPDX-License-Identifier: GPL-3.0-or-later
#include "nowplaying/now_playing_layout.h"

#include <algorithm>

#include "song/song_fields.h"

namespace velmora {

namespace {

// Turns song fields, now-playing data and widget sizes into plain values: texts, positions and the
// choice of cover bytes. Nothing is painted and no changing state is kept. A missing field stays
// unset in NowPlayingInfo and becomes the shared unknown text just as display strings are built.
const std::string& or_unknown(const std::optional<std::string>& v) {
    static const std::string unknown(UNKNOWN_TEXT);
    return v ? *v : unknown;
}

}  // namespace

NowPlayingInfo now_playing_info_from_song(const Song& song) {
    const auto field = [](const std::string& v) {
        return v.empty() ? std::nullopt : std::optional<std::string>(v);
    };
    // Filled by position: all four share one type, so a swapped pair would still compile.
    return {field(song.title), field(song.album), field(song.artist), field(song.genre)};
}

CardTexts card_texts(const NowPlayingInfo& info) {
    return {shorten_text(or_unknown(info.title), CARD_TITLE_LIMIT),
            shorten_text(or_unknown(info.artist), CARD_ARTIST_LIMIT)};
}

std::optional<int> left_jacket_side(int w, int h) {
    if (w <= 10 || h <= 10) return std::nullopt;
    // 300 x 200 gives 180; 60 x 40 gives 20, raised to 50.
    return std::max(50, std::min(w, h) - 20);
}

// The reference points into `data` and must not outlive it.
const std::optional<std::string>& choose_left_jacket_bytes(const NowPlayingData& data) {
    return data.preview_raw_image_data ? data.preview_raw_image_data : data.now_playing_raw_image_data;
}

std::optional<BigJacketLayout> big_jacket_layout(int w, int h) {
    if (w <= 10 || h <= 10) return std::nullopt;
    BigJacketLayout l;
    l.width = w;
    l.height = h;
    // Both products are positive, so the casts truncate toward zero.
    l.jacket_side = std::max(100, static_cast<int>(std::min(w, h) * 0.42));
    l.cx = w / 2;
    l.cy = static_cast<int>(h * 0.35);
    // At 1440 x 810 the side is 340, cy 283 and ty 283 + 170 + 25 = 478.
    l.ty = l.cy + l.jacket_side / 2 + 25;
    return l;
}

std::vector<JacketText> big_jacket_texts(const BigJacketLayout& l, const NowPlayingInfo& info) {
    const std::string& title = or_unknown(info.title);
    const std::string& artist = or_unknown(info.artist);
    const std::string details =
        "アルバム: " + or_unknown(info.album) + "\nジャンル: " + or_unknown(info.genre);
    // Each y is a block's middle, so the two-line details spread both ways from ty + 80.
    return {
        {title, l.cx + 1, l.ty + 1, 18, true, "#000000"},
        {title, l.cx, l.ty, 18, true, "#ffffff"},
        {artist, l.cx + 1, l.ty + 36, 14, false, "#000000"},
        {artist, l.cx, l.ty + 35, 14, false, "#dddddd"},
        {details, l.cx + 1, l.ty + 81, 11, false, "#000000"},
        {details, l.cx, l.ty + 80, 11, false, "#bbbbbb"},
    };
}

JacketText big_no_image_text(int w, int h) { return {BIG_NO_IMAGE, w / 2, h / 2, 18, false, "#666666"}; }

}  // namespace velmora
