// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two container walks every reader shares, below the format table and
// the guard that both use them: the ID3v2 tag header and the FLAC metadata
// blocks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora {

class TagFdStream;

// ---------------------------------------------------------------- ID3v2 ----

// An ID3v2 tag header. Its size is a synch-safe integer: four bytes of seven
// bits each. A size byte with its top bit set means the ten bytes are not a
// tag header (the rule of the ID3v2 standard, which TagLib and FFmpeg follow).
struct Id3v2Header {
    int major = 0;
    std::uint8_t flags = 0;
    std::uint32_t size = 0;  // the tag body, without header and footer
    bool has_footer() const { return flags & 0x10; }
    // Bytes from the start of the header to the end of the tag.
    std::int64_t total_size() const { return 10 + std::int64_t(size) + (has_footer() ? 10 : 0); }
};
// No value unless `bytes` begins with a whole, valid header.
std::optional<Id3v2Header> parse_id3v2_header(std::string_view bytes);

// ---------------------------------------------------------------- FLAC -----

inline constexpr int MAX_FLAC_BLOCKS = 1024;

struct FlacBlock {
    int type = 0;
    bool last = false;
    std::int64_t body = 0;    // file offset of the block's data
    std::int64_t length = 0;  // its length as declared
};
enum class FlacWalk { NotFlac, Ended, TooManyBlocks };
// The metadata blocks of a native FLAC file ("fLaC", behind an ID3v2 tag if
// any), in order, until `visit` returns false, the last block, the end of the
// data or MAX_FLAC_BLOCKS blocks.
FlacWalk walk_flac_blocks(const TagFdStream& stream, const std::function<bool(const FlacBlock&)>& visit);

}  // namespace velmora
