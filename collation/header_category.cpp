// SPDX-License-Identifier: GPL-3.0-or-later
#include "collation/header_category.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <exception>

#include "collation/kakasi_converter.h"

namespace velmora {

namespace {

constexpr UChar32 REPLACEMENT_CHAR = 0xFFFD;

// First code point of a UTF-8 text; an ill-formed start counts as U+FFFD so
// that broken bytes fall through to "#" like any other symbol.
UChar32 first_code_point(const std::string& text) {
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c < 0 ? REPLACEMENT_CHAR : c;
}

std::string to_utf8(UChar32 c) {
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
    if (error) return {};
    return std::string(buf, static_cast<size_t>(len));
}

// Full, locale-independent upper-case mapping of one character (ß -> "SS").
std::string full_upper(UChar32 c) {
    UChar src[2];
    int32_t src_len = 0;
    UBool error = false;
    U16_APPEND(src, src_len, 2, c, error);
    if (error) return to_utf8(c);

    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish dotted I or other tailoring.
    int32_t dst_len = u_strToUpper(dst, 16, src, src_len, "", &status);
    if (U_FAILURE(status) || dst_len <= 0 || dst_len > 16) return to_utf8(c);

    char out[64];
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out, sizeof out, &out_len, dst, dst_len, &status);
    if (U_FAILURE(status) || out_len > static_cast<int32_t>(sizeof out)) return to_utf8(c);
    return std::string(out, static_cast<size_t>(out_len));
}

bool is_latin_category(const std::string& text) { return text >= "A" && text <= "Z"; }

bool is_digit(UChar32 c) {
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) return true;
    const int32_t type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
    return type == U_NT_DIGIT || type == U_NT_DECIMAL;
}

constexpr std::array<const char*, 10> KANA_ROW_HEADS = {"あ", "か", "さ", "た", "な",
                                                        "は", "ま", "や", "ら", "わ"};

// Last code point of each row, in syllabary order; the rows are consecutive
// from U+3041, so the first row whose end is not below `c` is its row.
constexpr std::array<UChar32, 10> KANA_ROW_ENDS = {0x304A, 0x3054, 0x305E, 0x3069, 0x306E,
                                                   0x307D, 0x3082, 0x3088, 0x308D, 0x3093};

constexpr UChar32 KANA_FIRST = 0x3041;  // ぁ
constexpr UChar32 KANA_LAST = 0x3093;   // ん

std::optional<UChar32> reading_first_char(const std::string& name, const KakasiConverter& kakasi) {
    std::optional<std::string> reading;
    try {
        reading = kakasi.first_segment_reading(name);
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    if (!reading || reading->empty()) return std::nullopt;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(reading->data()), i, static_cast<int32_t>(reading->size()), c);
    if (c < 0) return std::nullopt;
    return c;
}

}  // namespace

std::string get_header_category(const std::optional<std::string>& name, const KakasiConverter* kakasi) {
    if (!name || name->empty()) return "#";

    UChar32 first = first_code_point(*name);
    const std::string upper = full_upper(first);

    if (is_latin_category(upper)) return upper;

    const UChar32 upper_first = first_code_point(upper);
    if (upper.size() == static_cast<size_t>(U8_LENGTH(upper_first)) && upper_first >= 0xFF21 &&
        upper_first <= 0xFF3A) {
        return std::string(1, static_cast<char>(upper_first - 0xFEE0));
    }

    if (is_digit(first)) return "0-9";

    // The reading replaces the first character only for the kana steps below;
    // a Latin letter or digit it yields is deliberately not tested again.
    if (kakasi) {
        if (auto c = reading_first_char(*name, *kakasi)) first = *c;
    }

    if (first >= 0x30A2 && first <= 0x30F3) first -= 0x60;  // katakana ア..ン onto あ..ん

    if (first >= KANA_FIRST && first <= KANA_LAST) {
        for (size_t row = 0; row < KANA_ROW_ENDS.size(); ++row) {
            if (first <= KANA_ROW_ENDS[row]) return KANA_ROW_HEADS[row];
        }
    }
    return "#";
}

std::string category_sort_key(const std::string& category) {
    if (category == "0-9") return "0_0";
    if (is_latin_category(category)) return "1_" + category;
    for (size_t row = 0; row < KANA_ROW_HEADS.size(); ++row) {
        if (category == KANA_ROW_HEADS[row]) {
            return "2_" + std::string(1, static_cast<char>('0' + row / 10)) +
                   std::string(1, static_cast<char>('0' + row % 10));
        }
    }
    return "3_#";
}

}  // namespace velmora
