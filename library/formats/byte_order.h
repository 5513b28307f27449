// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Integers and magic strings read out of a file's raw bytes, for the content
// detection and the guards. Reads past the end give 0 (or no match).
#include <cstdint>
#include <string_view>

namespace velmora::bytes {

inline bool has(std::string_view s, std::size_t at, std::string_view magic) {
    return at + magic.size() <= s.size() && s.compare(at, magic.size(), magic) == 0;
}

inline std::uint32_t be32(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

inline std::uint32_t le32(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    return (std::uint32_t(std::uint8_t(s[at + 3])) << 24) | (std::uint32_t(std::uint8_t(s[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 1])) << 8) | std::uint32_t(std::uint8_t(s[at]));
}

inline std::uint64_t be64(std::string_view s, std::size_t at) {
    return (std::uint64_t(be32(s, at)) << 32) | be32(s, at + 4);
}

}  // namespace velmora::bytes
