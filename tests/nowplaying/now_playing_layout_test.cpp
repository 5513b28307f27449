// SPDX-License-Identifier: GPL-3.0-or-later
// Layout and text rules of the mini card, the side jacket and the full view.
#include "nowplaying/now_playing_layout.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Joins n copies of the unit. It works on whole strings, so a multi-byte character is never split,
// and n of 0 or less gives an empty string.
std::string repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// A text within the limit is kept as it is. A longer one keeps its first limit - 2 characters and
// gains three dots: with limit 22, 23 characters become 20 plus "...", so a shortened text is 23
// characters wide, one more than the limit.
TEST(ShortenText, CutsByCodePointsAtTheLimit) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {repeat("a", 22), 22, repeat("a", 22)},
        {repeat("a", 23), 22, repeat("a", 20) + "..."},
        // Three bytes per character: the limit counts characters, not bytes.
        {repeat("曲", 22), 22, repeat("曲", 22)},
        {repeat("曲", 23), 22, repeat("曲", 20) + "..."},
        // Four bytes per character (beyond U+FFFF).
        {repeat("\U0001F3B5", 27), 26, repeat("\U0001F3B5", 24) + "..."},
        {"", 22, ""},
    };
    for (const auto& c : cases) {
        // The text is streamed into the failure message because the loop runs every case on the
        // same line.
        EXPECT_EQ(shorten_text(c.text, c.limit), c.expected) << c.text;
    }
}

// The title is cut at 22 characters and the artist at 26, so 23 becomes 20 plus dots and 27
// becomes 24 plus dots. The pairs just at the limit pin the boundary from the other side.
TEST(CardTexts, LimitsAndUnknown) {
    struct Case {
        NowPlayingInfo info;
        CardTexts expected;
    };
    const std::vector<Case> cases = {
        {{repeat("t", 22), {}, repeat("r", 26), {}}, {repeat("t", 22), repeat("r", 26)}},
        {{repeat("t", 23), {}, repeat("r", 27), {}}, {repeat("t", 20) + "...", repeat("r", 24) + "..."}},
        {{repeat("歌", 23), {}, repeat("手", 27), {}}, {repeat("歌", 20) + "...", repeat("手", 24) + "..."}},
        {{}, {"Unknown", "Unknown"}},
        // The album and genre do not stand in for a missing title or artist.
        {{{}, "Album", {}, "Rock"}, {"Unknown", "Unknown"}},
    };
    for (const auto& c : cases) EXPECT_EQ(card_texts(c.info), c.expected);
}

// The conversion turns an empty string into nullopt, and card_texts writes "Unknown" where there
// is no value. A default Song therefore ends as "Unknown" twice instead of two blank lines.
TEST(CardTexts, SongFieldsWithEmptyTextCountAsMissing) {
    Song s;
    s.title = "Song";
    s.genre = "Jazz";
    const NowPlayingInfo info = now_playing_info_from_song(s);
    EXPECT_EQ(info.title, std::optional<std::string>("Song"));
    EXPECT_FALSE(info.artist.has_value());
    EXPECT_FALSE(info.album.has_value());
    EXPECT_EQ(info.genre, std::optional<std::string>("Jazz"));
    EXPECT_EQ(card_texts(now_playing_info_from_song(Song{})), (CardTexts{"Unknown", "Unknown"}));
}

// The numbers fit together with the 56-pixel cover and the 80-pixel card height: (80 - 56) / 2 =
// 12 centres the cover vertically, and 12 + 56 + 12 = 80 is where the text begins.
TEST(CardGeometry, FixedValues) {
    EXPECT_EQ(CARD_JACKET_Y, 12);
    EXPECT_EQ(CARD_TEXT_X, 80);
}

// The side is the smaller dimension less 20, but at least 50: 430x600 gives 410, and 70x300 gives
// exactly 50 while 71x300 gives 51. A width or height of 10 gives no side at all, and 11 is the
// first size that is drawn.
TEST(LeftJacketSide, FromContainerSize) {
    struct Case {
        int w, h;
        std::optional<int> side;
    };
    const std::vector<Case> cases = {
        {10, 500, std::nullopt}, {500, 10, std::nullopt}, {11, 11, 50},    {40, 300, 50},
        {70, 300, 50},           {71, 300, 51},           {430, 600, 410}, {800, 300, 280},
    };
    for (const auto& c : cases) EXPECT_EQ(left_jacket_side(c.w, c.h), c.side) << c.w << "x" << c.h;
}

TEST(LeftJacketBytes, PreviewWinsWhenItHasAValue) {
    struct Case {
        std::optional<std::string> preview, playing, expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "play", "play"},
        {"prev", "play", "prev"},
        {"", "play", ""},  // empty bytes are a value: no fallback
        {std::nullopt, std::nullopt, std::nullopt},
        {"prev", std::nullopt, "prev"},
    };
    for (const auto& c : cases) {
        // A fresh data object for each case, so no bytes from the previous case can act as the
        // fallback.
        NowPlayingData d;
        d.preview_raw_image_data = c.preview;
        d.now_playing_raw_image_data = c.playing;
        EXPECT_EQ(choose_left_jacket_bytes(d), c.expected);
    }
}

// The expected values are width, height, cover side, centre x, centre y and first text line. For
// 1200x800 the side is 0.42 x 800 = 336, the centre is (600, 0.35 x 800 = 280), and the text
// starts at 280 + 168 + 25 = 473, that is 25 below the cover's lower edge.
TEST(BigJacketLayout, CoverSideCentreAndTextLine) {
    struct Case {
        int w, h;
        BigJacketLayout expected;
    };
    const std::vector<Case> cases = {
        {1200, 800, {1200, 800, 336, 600, 280, 473}},
        {300, 200, {300, 200, 100, 150, 70, 145}},     // 84 raised to the minimum 100
        {1920, 830, {1920, 830, 348, 960, 290, 489}},  // 348.6 and 290.5 truncated
        {11, 11, {11, 11, 100, 5, 3, 78}},
    };
    for (const auto& c : cases) {
        const auto l = big_jacket_layout(c.w, c.h);
        // Stops the test before the dereference below, which is undefined on an empty optional.
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(*l, c.expected) << c.w << "x" << c.h;
    }
    // As with the side jacket, 10 in either direction means there is no layout, while the 11x11
    // case above still gets one.
    EXPECT_FALSE(big_jacket_layout(10, 800).has_value());
    EXPECT_FALSE(big_jacket_layout(1200, 10).has_value());
}

// Each shadow lies one pixel right of and below its text and comes before it in the list, so
// drawing in list order puts the text on top. From the first line at 473 the artist is 35 lower
// (508) and the details 80 lower (553).
TEST(BigJacketTexts, SixTextsShadowFirstAtTheTablePoints) {
    const auto l = *big_jacket_layout(1200, 800);
    const NowPlayingInfo info{"Title", {}, "Artist", "Pop"};
    const auto texts = big_jacket_texts(l, info);
    const std::string details = "アルバム: Unknown\nジャンル: Pop";
    const std::vector<JacketText> expected = {
        {"Title", 601, 474, 18, true, "#000000"},   {"Title", 600, 473, 18, true, "#ffffff"},
        {"Artist", 601, 509, 14, false, "#000000"}, {"Artist", 600, 508, 14, false, "#dddddd"},
        {details, 601, 554, 11, false, "#000000"},  {details, 600, 553, 11, false, "#bbbbbb"},
    };
    EXPECT_EQ(texts, expected);
}

// The limits of the mini card do not apply here: 60 characters come back uncut. The odd indexes
// are the coloured texts, since a shadow stands before each of them.
TEST(BigJacketTexts, EmptyInfoAndLongTextsShownWhole) {
    const auto l = *big_jacket_layout(300, 200);
    const std::string long_title = repeat("長", 60);
    auto texts = big_jacket_texts(l, NowPlayingInfo{long_title, {}, {}, {}});
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1].text, long_title);
    EXPECT_EQ(texts[1].x, 150);
    EXPECT_EQ(texts[1].y, 145);
    EXPECT_EQ(texts[3].text, "Unknown");
    EXPECT_EQ(texts[5].text, "アルバム: Unknown\nジャンル: Unknown");
}

TEST(BigJacketTexts, NoImageIsGreyAtTheCentre) {
    // The centre uses whole-number halves: 801 / 2 gives 400.
    EXPECT_EQ(big_no_image_text(1200, 801), (JacketText{"No Image", 600, 400, 18, false, "#666666"}));
}

}  // namespace
}  // namespace velmora
