// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Code-point counting and shortening of UTF-8 texts, shared by every label
// that cuts a long text to a limit.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Code points of a UTF-8 text (every byte that is not a continuation byte).
std::size_t code_point_count(std::string_view utf8);
// The text whole when it has at most `limit` code points, otherwise its first
// (limit - 2) code points followed by "...".
std::string shorten_text(std::string_view utf8, std::size_t limit);
// The last `n` code points of a UTF-8 text (the whole text when shorter).
std::string last_code_points(const std::string& text, std::size_t n);

}  // namespace velmora
