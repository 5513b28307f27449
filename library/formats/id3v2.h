// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ID3v2 tags, wherever a format keeps them (in front of MPEG and FLAC
// streams, in a chunk of WAV and AIFF files): the header rule, the guard
// walk of the frames and the first attached picture.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TagLib::ID3v2 {
class Tag;
}

namespace velmora {

class TagFdStream;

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
// The bytes of the ID3v2 tag a file begins with; 0 when it begins with none.
std::int64_t leading_id3v2_bytes(const TagFdStream& stream);

// The tag whose header is at this file offset, checked the way TagLib will
// parse it: false when its frames, chapters or compressed data go beyond the
// limits of guard_limits.h.
bool id3v2_tag_is_safe(const TagFdStream& stream, std::int64_t at);

// The picture bytes of the first APIC frame in the tag's order, whatever its
// picture type; no value without a tag or a picture.
std::optional<std::string> first_attached_picture(TagLib::ID3v2::Tag* tag);

}  // namespace velmora
