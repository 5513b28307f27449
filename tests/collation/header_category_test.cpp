// SPDX-License-Identifier: GPL-3.0-or-later
#include "collation/header_category.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "tests/collation/fake_kakasi.h"

namespace velmora {
namespace {

using test::FakeKakasi;

std::string utf8(char32_t c) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    return std::string(buf, static_cast<size_t>(len));
}

struct Case {
    std::optional<std::string> name;
    std::string expected;
};

// Names decided without the reading converter. Each runs with no converter,
// with one that always fails and with one that echoes the name (as KAKASI
// does for kana): all three must agree.
const std::vector<Case>& own_character_cases() {
    static const std::vector<Case> cases = {
        {std::nullopt, "#"},
        {"", "#"},
        // Latin letters, both cases and full width
        {"abbey road", "A"},
        {"Abbey Road", "A"},
        {"Ａｂｂｅｙ", "A"},
        {"ａｂｂｅｙ", "A"},
        {"Ｚｅｄ", "Z"},
        {"ｚｅｄ", "Z"},
        {"zed", "Z"},
        {"Unknown", "U"},
        {"The Beatles", "T"},
        {"iTunes", "I"},  // root locale: no Turkish dotted capital
        {"ınce", "I"},
        {"ſtraße", "S"},
        // several-character upper-case forms pass whole
        {"ßtraße", "SS"},
        {"ﬀoo", "FF"},
        {"ﬁne", "FI"},
        {"ﬂow", "FL"},
        {"ﬃ", "FFI"},
        {"ﬄ", "FFL"},
        {"ﬅ", "ST"},
        {"ﬆ", "ST"},
        {"ẚ", "A\u02BE"},
        {"ǰ", "J\u030C"},
        {"ẖ", "H\u0331"},
        {"ẗ", "T\u0308"},
        {"ẘ", "W\u030A"},
        {"ẙ", "Y\u030A"},
        {"ŉ", "#"},  // upper-cases to ʼN: starts outside A..Z
        {"É", "#"},
        {"é", "#"},
        {"Ω", "#"},
        {"[abc]", "#"},
        {"`abc", "#"},
        // digits
        {"0", "0-9"},
        {"1999", "0-9"},
        {"９", "0-9"},
        {"٣", "0-9"},  // Arabic-Indic three
        {"১", "0-9"},  // Bengali one
        {"𝟎", "0-9"},  // mathematical bold zero
        {"²", "0-9"},
        {"₃", "0-9"},
        {"①", "0-9"},
        {"②", "0-9"},
        {"⑨", "0-9"},
        {"⑩", "#"},
        {"½", "#"},
        {"Ⅰ", "#"},
        {"ⅰ", "#"},
        {"〇", "#"},
        {"一", "#"},
        // leading space and punctuation are not skipped
        {" Abbey", "#"},
        {"(Live)", "#"},
        {"'Til", "#"},
        // hiragana row boundaries
        {"ぁ", "あ"},
        {"あ", "あ"},
        {"お", "あ"},
        {"か", "か"},
        {"ご", "か"},
        {"さ", "さ"},
        {"ぞ", "さ"},
        {"た", "た"},
        {"っ", "た"},
        {"ど", "た"},
        {"な", "な"},
        {"の", "な"},
        {"は", "は"},
        {"ぱ", "は"},
        {"ぽ", "は"},
        {"ま", "ま"},
        {"も", "ま"},
        {"ゃ", "や"},
        {"や", "や"},
        {"よ", "や"},
        {"ら", "ら"},
        {"ろ", "ら"},
        {"ゎ", "わ"},
        {"わ", "わ"},
        {"を", "わ"},
        {"ん", "わ"},
        {"ゔ", "#"},
        {"ゕ", "#"},
        {"ゖ", "#"},
        {"゛", "#"},
        {"ゝ", "#"},
        {"ゟ", "#"},
        {"\u3040", "#"},  // unassigned, just below the kana
        // katakana shift and its limits
        {"ァ", "#"},
        {"ア", "あ"},
        {"ガ", "か"},
        {"ッ", "た"},
        {"ヮ", "わ"},
        {"ン", "わ"},
        {"ヴ", "#"},
        {"ヵ", "#"},
        {"ヶ", "#"},
        {"ヷ", "#"},
        {"ヺ", "#"},
        {"・", "#"},
        {"ー", "#"},
        {"ヽ", "#"},
        {"ｱ", "#"},
        {"ｦ", "#"},
        {"･", "#"},
        {"ﾟ", "#"},
        // everything else
        {"東京事変", "#"},
        {"😀", "#"},
        {"\u0378", "#"},
        {utf8(0x10FFFF), "#"},
        {std::string("\0A", 2), "#"},
        // ill-formed UTF-8 never crashes; a broken first character is "#"
        {"\xFF"
         "abc",
         "#"},
        {"\xC3", "#"},
        {"\xE3\x81", "#"},
        {"\xED\xA0\x80", "#"},
        {"\xC1\x81", "#"},
        {"\xF4\x90\x80\x80", "#"},
        {"a\xFF", "A"},
    };
    return cases;
}

TEST(HeaderCategory, FirstCharacterDecidesWithAnyConverterState) {
    const FakeKakasi failing([](const std::string&) { return std::nullopt; });
    const FakeKakasi echo([](const std::string& s) { return std::optional<std::string>(s); });
    for (const auto& c : own_character_cases()) {
        const std::string label = c.name ? "name=" + *c.name : "no value";
        EXPECT_EQ(get_header_category(c.name, nullptr), c.expected) << label;
        EXPECT_EQ(get_header_category(c.name, &failing), c.expected) << label << " (failing converter)";
        EXPECT_EQ(get_header_category(c.name, &echo), c.expected) << label << " (echo converter)";
    }
}

TEST(HeaderCategory, ConverterIsConsultedOnlyPastLatinAndDigits) {
    const FakeKakasi fake([](const std::string&) { return std::optional<std::string>("か"); });
    for (const std::string name : {"abc", "Ａ", "ß", "ﬁ", "1", "９", "②", "Unknown"}) {
        get_header_category(name, &fake);
    }
    get_header_category(std::nullopt, &fake);
    get_header_category(std::string(), &fake);
    EXPECT_TRUE(fake.calls.empty());

    EXPECT_EQ(get_header_category(std::string("東京事変"), &fake), "か");
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0], "東京事変");  // the whole name, not its first character
}

struct ReadingCase {
    std::string name;
    std::optional<std::string> reading;  // no value: the conversion fails
    std::string expected;
};

TEST(HeaderCategory, ReadingReplacesTheFirstCharacter) {
    const std::vector<ReadingCase> cases = {
        {"東京事変", "とうきょう", "た"},
        {"漢字", "かんじ", "か"},
        {"日本", "にっぽん", "な"},
        {"雨", "あめ", "あ"},
        {"ヴァイオリン", "う゛ぁいおりん", "あ"},
        {"東", "トウ", "た"},  // katakana in the reading still shifts
        {"東", "ァ", "#"},     // ... but only within ア..ン
        {"東", "ゔ", "#"},
        {"東", "A", "#"},  // a Latin letter from the reading is not tested again
        {"東", "1", "#"},  // nor a digit
        {"東", "Ａ", "#"},
        {" 東京", " とうきょう", "#"},
        {"東", "", "#"},  // empty reading: the kanji stays
        {"あ", "", "あ"},
        {"ア", std::nullopt, "あ"},  // failure: the name's own character decides
        {"東", std::nullopt, "#"},
        {"ア", "\xFF", "あ"},  // an undecodable reading counts as a failure
        {"ア", "\xE3\x81", "あ"},
        {"\xFF", "か", "か"},
    };
    for (const auto& c : cases) {
        const FakeKakasi fake([&](const std::string&) { return c.reading; });
        EXPECT_EQ(get_header_category(c.name, &fake), c.expected)
            << c.name << " read as " << c.reading.value_or("(failure)");
    }
}

// The mapping must not follow the process's locale: Turkish would turn i
// into the dotted capital and file "iTunes" under "#".
TEST(HeaderCategory, UpperCaseIgnoresTheDefaultLocale) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string saved = uloc_getDefault();
    uloc_setDefault("tr_TR", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(get_header_category(std::string("iTunes"), nullptr), "I");
    EXPECT_EQ(get_header_category(std::string("ıtunes"), nullptr), "I");
    status = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &status);
}

TEST(HeaderCategory, ThrowingConverterIsIgnored) {
    const FakeKakasi throwing([](const std::string&) -> std::optional<std::string> {
        throw std::runtime_error("conversion failed");
    });
    EXPECT_EQ(get_header_category(std::string("ア"), &throwing), "あ");
    EXPECT_EQ(get_header_category(std::string("東京"), &throwing), "#");
}

TEST(CategorySortKey, KeysOfEveryKind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0-9", "0_0"}, {"A", "1_A"},    {"Z", "1_Z"},    {"SS", "1_SS"}, {"FFI", "1_FFI"}, {"あ", "2_00"},
        {"か", "2_01"}, {"さ", "2_02"},  {"た", "2_03"},  {"な", "2_04"}, {"は", "2_05"},   {"ま", "2_06"},
        {"や", "2_07"}, {"ら", "2_08"},  {"わ", "2_09"},  {"#", "3_#"},   {"", "3_#"},      {"a", "3_#"},
        {"ん", "3_#"},  {"あい", "3_#"}, {"0-9 ", "3_#"}, {"Ｚ", "3_#"},  {"\xFF", "3_#"},
    };
    for (const auto& [category, key] : cases) EXPECT_EQ(category_sort_key(category), key) << category;
}

std::vector<std::string> sorted_by_key(std::vector<std::string> categories) {
    std::stable_sort(categories.begin(), categories.end(), [](const std::string& a, const std::string& b) {
        return category_sort_key(a) < category_sort_key(b);
    });
    return categories;
}

TEST(CategorySortKey, OrdersHeaders) {
    EXPECT_EQ(sorted_by_key({"#", "わ", "あ", "Z", "A", "0-9"}),
              (std::vector<std::string>{"0-9", "A", "Z", "あ", "わ", "#"}));
    EXPECT_EQ(sorted_by_key({"T", "SS", "S", "FL", "FI", "FFL", "FFI", "FF", "F", "G"}),
              (std::vector<std::string>{"F", "FF", "FFI", "FFL", "FI", "FL", "G", "S", "SS", "T"}));
    EXPECT_EQ(sorted_by_key({"わ", "ら", "や", "ま", "は", "な", "た", "さ", "か", "あ"}),
              (std::vector<std::string>{"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ"}));
}

// Every code point as a one-character name: the result is a category the
// index knows, and no two categories share a key.
TEST(HeaderCategory, EveryCodePointGetsAKnownCategoryWithItsOwnKey) {
    const std::set<std::string> kana = {"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ"};
    std::map<std::string, std::string> key_owner;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string category = get_header_category(utf8(cp), nullptr);
        const bool latin = category >= "A" && category <= "Z";
        ASSERT_TRUE(latin || category == "0-9" || category == "#" || kana.count(category))
            << "U+" << std::hex << static_cast<uint32_t>(cp) << " gave " << category;
        const std::string key = category_sort_key(category);
        auto [it, inserted] = key_owner.emplace(key, category);
        ASSERT_EQ(it->second, category) << "key " << key << " shared";
    }
    // Exactly the longer Latin forms of the full upper-case mapping appear
    // beside the single letters, the kana rows, "0-9" and "#".
    std::set<std::string> longer;
    for (const auto& [key, category] : key_owner) {
        if (category.size() > 1 && category >= "A" && category <= "Z") longer.insert(category);
    }
    EXPECT_EQ(longer, (std::set<std::string>{"SS", "FF", "FI", "FL", "FFI", "FFL", "ST", "A\u02BE", "J\u030C",
                                             "H\u0331", "T\u0308", "W\u030A", "Y\u030A"}));
    EXPECT_EQ(key_owner.size(), 26u + 10u + 1u + 1u + longer.size());
}

}  // namespace
}  // namespace velmora
