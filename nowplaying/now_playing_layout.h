// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Geometry and texts of the mini card, the side jacket and the full
// now-playing view, as plain values. The widgets only paint these.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/text_utils.h"
#include "nowplaying/now_playing_data.h"
#include "song/song.h"

namespace velmora {

// The song information carried by a Song: an empty text counts as missing.
NowPlayingInfo now_playing_info_from_song(const Song& song);

// ---- mini card -------------------------------------------------------------

inline constexpr int CARD_WIDTH = 320;
inline constexpr int CARD_HEIGHT = 80;
inline constexpr int CARD_JACKET_SIZE = 56;
inline constexpr int CARD_JACKET_X = 12;
inline constexpr int CARD_JACKET_Y = (CARD_HEIGHT - CARD_JACKET_SIZE) / 2;  // 12
inline constexpr int CARD_TEXT_X = 12 + CARD_JACKET_SIZE + 12;              // 80
inline constexpr int CARD_TITLE_Y = 26;                                     // left-middle anchor
inline constexpr int CARD_ARTIST_Y = 54;                                    // left-middle anchor
inline constexpr int CARD_JACKET_RADIUS = 8;
inline constexpr std::size_t CARD_TITLE_LIMIT = 22;
inline constexpr std::size_t CARD_ARTIST_LIMIT = 26;
inline constexpr const char* CARD_IDLE_TITLE = "未再生";
inline constexpr const char* CARD_IDLE_ARTIST = "-";

struct CardTexts {
    std::string title;
    std::string artist;
    bool operator==(const CardTexts&) const = default;
};

// The two shown texts for a song start ("Unknown" for a missing field).
CardTexts card_texts(const NowPlayingInfo& info);

// ---- side jacket -----------------------------------------------------------

inline constexpr int LEFT_JACKET_RADIUS = 16;
inline constexpr const char* LEFT_JACKET_PLACEHOLDER = "No Image\n(未選択)";

// Cover side for a container of w x h, or no value when the container is too
// small to draw (w <= 10 or h <= 10: the jacket is left as it is).
std::optional<int> left_jacket_side(int w, int h);
// The preview when it has a value (even empty bytes), else the playing cover.
const std::optional<std::string>& choose_left_jacket_bytes(const NowPlayingData& data);

// ---- full now-playing view -------------------------------------------------

inline constexpr double BIG_BACKGROUND_SIGMA = 35.0;
inline constexpr double BIG_BACKGROUND_BRIGHTNESS = 0.35;
inline constexpr int BIG_JACKET_RADIUS = 20;
inline constexpr const char* BIG_NO_IMAGE = "No Image";
inline constexpr const char* BIG_ERROR_PREFIX = "描画エラー: ";

struct BigJacketLayout {
    int width = 0;
    int height = 0;
    int jacket_side = 0;  // J
    int cx = 0;           // jacket centre
    int cy = 0;
    int ty = 0;  // first text line
    bool operator==(const BigJacketLayout&) const = default;
};

// No value when w <= 10 or h <= 10 (the previous drawing stays).
std::optional<BigJacketLayout> big_jacket_layout(int w, int h);

struct JacketText {
    std::string text;  // may hold one line break; centred line by line
    int x = 0;         // centre point
    int y = 0;
    int point_size = 0;
    bool bold = false;
    std::string colour;  // "#rrggbb"
    bool operator==(const JacketText&) const = default;
};

// The six texts under the cover, shadow before text, in drawing order.
std::vector<JacketText> big_jacket_texts(const BigJacketLayout& layout, const NowPlayingInfo& info);
// The grey "No Image" drawn without a cover (or after a failure).
JacketText big_no_image_text(int w, int h);

}  // namespace velmora
