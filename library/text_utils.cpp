// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/text_utils.h"

#include <algorithm>

namespace velmora {

namespace {

// UTF-8 continuation bytes carry 10 in their top two bits: in "é" (C3 A9), A9 & C0 gives 80, while
// C3 & C0 gives C0 and counts as the start of a character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t code_point_count(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

std::string shorten_text(std::string_view utf8, std::size_t limit) {
    if (code_point_count(utf8) <= limit) return std::string(utf8);
    // Below 2 the unsigned subtraction would wrap to a huge number; with keep at 0 the result is
    // just "...".
    const std::size_t keep = limit >= 2 ? limit - 2 : 0;
    std::size_t seen = 0;
    std::size_t cut = 0;
    for (; cut < utf8.size(); ++cut) {
        if (!is_continuation(static_cast<unsigned char>(utf8[cut]))) {
            // Stops at the start of the next character, so the continuation bytes of the last one
            // kept stay with it.
            if (seen == keep) break;
            ++seen;
        }
    }
    return std::string(utf8.substr(0, cut)) + "...";
}

std::string last_code_points(const std::string& text, std::size_t n) {
    // The loop tests the count after raising it, so 0 would never match and the whole text would
    // come back.
    if (n == 0) return {};
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (!is_continuation(static_cast<unsigned char>(text[i])) && ++seen == n) return text.substr(i);
    }
    return text;
}

}  // namespace velmora
