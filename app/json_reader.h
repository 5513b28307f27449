// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JSON reader for files that come from outside: the parse itself is
// iterative, and values nested deeper than a bound are dropped while parsing,
// so that no later copy, comparison or destruction of the result recurses
// deeply. Objects are built in linear time (nlohmann's own DOM builder looks
// every key up in a list, which is quadratic for large objects).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velmora {

// The parsed value, or no value when `text` is not one JSON text. An array or
// object that would sit inside `max_depth` open containers is left out with
// everything in it (as an element it is skipped, as a member the member is).
// A key given twice keeps its first place and its last value.
std::optional<nlohmann::ordered_json> parse_bounded_json(std::string_view text, std::size_t max_depth);

}  // namespace velmora
