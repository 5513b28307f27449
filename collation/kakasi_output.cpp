// SPDX-License-Identifier: GPL-3.0-or-later
#include "collation/kakasi_output.h"

#include <unicode/utf8.h>

namespace velmora {

namespace {

// Byte length of the EUC-JP character starting at `i`, 0 when truncated.
size_t euc_char_length(const std::string& s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    // 0x8F introduces a three-byte character. Any other byte from 0x80 up counts as the start of a
    // two-byte one, and the trailing bytes are not checked.
    if (b == 0x8F) {
        len = 3;
    } else if (b >= 0x80) {
        len = 2;
    }
    return i + len <= s.size() ? len : 0;
}

// U8_NEXT moves on even over ill-formed bytes, so the loop ends and each bad sequence counts as
// one. code_point_prefix steps the same way, so a count taken here fits there.
int32_t code_point_count(const std::string& s) {
    int32_t count = 0;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        ++count;
    }
    return count;
}

// The first `count` code points of `s` (all of it when shorter).
std::string code_point_prefix(const std::string& s, int32_t count) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t k = 0; k < count && i < n; ++k) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    }
    return s.substr(0, static_cast<size_t>(i));
}

}  // namespace

std::string kakasi_input_prefix(const std::string& euc_jp) {
    size_t i = 0;
    size_t chars = 0;
    while (i < euc_jp.size() && chars < KAKASI_MAX_INPUT_CHARS) {
        const char b = euc_jp[i];
        // KAKASI is called with a C string, so nothing after a NUL would reach it.
        if (b == '\0' || b == '[' || b == ']') break;
        const size_t len = euc_char_length(euc_jp, i);
        // A character cut off at the end (0) is left out whole, so the result never ends in half a
        // character.
        if (len == 0 || len == 3) break;
        i += len;
        ++chars;
    }
    return euc_jp.substr(0, i);
}

size_t first_euc_jp_char_length(const std::string& euc_jp) {
    return euc_jp.empty() ? 0 : euc_char_length(euc_jp, 0);
}

std::optional<std::string> parse_first_segment_reading(const std::string& first_char_output,
                                                       const std::string& full_output) {
    // The first character's output only decides the case; the reading comes from the full output,
    // where context counts. With "東[ひがし]" and "東京[とうきょう]" the result is "とうきょう".
    if (first_char_output.find('[') != std::string::npos) {
        const size_t open = full_output.find('[');
        if (open == std::string::npos) return std::nullopt;
        const size_t close = full_output.find(']', open + 1);
        if (close == std::string::npos) return std::nullopt;
        return full_output.substr(open + 1, close - open - 1);
    }
    if (first_char_output.empty()) return std::string();
    // For half-width "ｶﾞ" the first character alone gives "か", one code point, so one is taken
    // from the full output: "が".
    return code_point_prefix(full_output, code_point_count(first_char_output));
}

}  // namespace velmora
