// SPDX-License-Identifier: GPL-3.0-or-later
#include "collation/kakasi_output.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(KakasiInputPrefix, CutsWhereKakasiWouldGoWrong) {
    const std::string kan = "\xC5\xEC";        // 東 in EUC-JP
    const std::string x0212 = "\x8F\xB0\xA1";  // 丂, JIS X 0212
    const std::string half_a = "\x8E\xB1";     // ｱ
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {kan + kan, kan + kan},
        {half_a + kan, half_a + kan},
        {"ab[c]", "ab"},
        {kan + "]" + kan, kan},
        {"[" + kan, ""},
        {kan + x0212 + kan, kan},
        {x0212 + kan, ""},
        {kan + "\xC5", kan},  // a lead byte without its trail byte
        {kan + "\x8F\xB0", kan},
        {std::string("a\0b", 3), "a"},
        {std::string(100, 'a'), std::string(KAKASI_MAX_INPUT_CHARS, 'a')},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(kakasi_input_prefix(in), expected) << in;

    std::string many;
    for (int i = 0; i < 70; ++i) many += kan;
    EXPECT_EQ(kakasi_input_prefix(many).size(), 2 * KAKASI_MAX_INPUT_CHARS);
}

TEST(KakasiInputPrefix, FirstCharacterLength) {
    EXPECT_EQ(first_euc_jp_char_length(""), 0u);
    EXPECT_EQ(first_euc_jp_char_length("ab"), 1u);
    EXPECT_EQ(first_euc_jp_char_length("\xC5\xEC\xB5\xFE"), 2u);
    EXPECT_EQ(first_euc_jp_char_length("\x8E\xB1"), 2u);
    EXPECT_EQ(first_euc_jp_char_length("\xC5"), 0u);
}

struct ParseCase {
    std::string first_char_output;
    std::string full_output;
    std::optional<std::string> expected;
};

TEST(KakasiFirstSegment, ReadsTheFirstSegmentFromFuriganaOutput) {
    const std::vector<ParseCase> cases = {
        // kanji first: the first bracket holds the reading of the first word
        {"東[ひがし]", "東京[とうきょう]事変[じへん]", "とうきょう"},
        {"美[び]", "美し[うつくし]い歌[うた]", "うつくし"},
        {"々[]", "々[]木[き]", ""},  // a kanji KAKASI cannot read: empty reading
        {"東[ひがし]", "東京", std::nullopt},
        {"東[ひがし]", "東京[とう", std::nullopt},
        // otherwise the first character, converted in its context
        {"〇", "〇一[いち]", "〇"},
        {"あ", "あ東京[とうきょう]", "あ"},
        {"か", "がぎ", "が"},  // half-width ｶﾞ merges into one kana
        {"う゛", "う゛ぁいおりん", "う゛"},
        {" ", "  東京[とうきょう]", " "},
        {"", "き", ""},  // a character KAKASI drops reads as nothing
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_first_segment_reading(c.first_char_output, c.full_output), c.expected)
            << c.first_char_output << " / " << c.full_output;
    }
}

}  // namespace
}  // namespace velmora
