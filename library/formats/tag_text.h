// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers of the tag reader: the track-number rule and raw Vorbis comments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The text before the first "/" read as a decimal integer: white space around
// it and a sign allowed, decimal digits of any script. No value otherwise, and
// none when it does not fit in 64 bits.
std::optional<std::int64_t> parse_track_number(std::string_view text);

// Valid UTF-8: ill-formed sequences become U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The fields of a Vorbis comment block in their order, names upper-cased
// (ASCII), values as stored, empty ones included.
using VorbisFields = std::vector<std::pair<std::string, std::string>>;
VorbisFields parse_vorbis_comment(std::string_view block);
// Every value of the named field (case-insensitive), in order.
std::vector<std::string> vorbis_values(const VorbisFields& fields, std::string_view name);

}  // namespace velmora
