// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/container_walks.h"

#include <string>

#include "library/tag_fd_stream.h"

namespace velmora {

namespace {

// Recognises an ID3v2 header at the start of some bytes and steps through a FLAC file's metadata
// blocks, using the first to find where the second begins. The walk reads four-byte block headers
// and leaves block bodies to the visitor.
bool has(std::string_view s, std::size_t at, std::string_view magic) {
    return at + magic.size() <= s.size() && s.compare(at, magic.size(), magic) == 0;
}

}  // namespace

std::optional<Id3v2Header> parse_id3v2_header(std::string_view b) {
    if (b.size() < 10 || !has(b, 0, "ID3")) return std::nullopt;
    Id3v2Header h;
    h.major = std::uint8_t(b[3]);
    h.flags = std::uint8_t(b[5]);
    for (int i = 6; i < 10; ++i) {
        const auto byte = std::uint8_t(b[i]);
        if (byte & 0x80) return std::nullopt;
        // Seven bits per byte: 00 00 02 01 gives (2 << 7) | 1 = 257.
        h.size = (h.size << 7) | byte;
    }
    return h;
}

FlacWalk walk_flac_blocks(const TagFdStream& s, const std::function<bool(const FlacBlock&)>& visit) {
    std::int64_t pos = 0;
    if (const auto id3 = parse_id3v2_header(s.read_at(0, 10))) pos = id3->total_size();
    if (s.read_at(pos, 4) != "fLaC") return FlacWalk::NotFlac;
    pos += 4;
    for (int blocks = 0;; ++blocks) {
        // A zero-length block advances only four bytes, so this cap bounds the walk whatever
        // lengths are declared.
        if (blocks >= MAX_FLAC_BLOCKS) return FlacWalk::TooManyBlocks;
        const std::string bh = s.read_at(pos, 4);
        if (bh.size() < 4) return FlacWalk::Ended;
        FlacBlock b;
        b.type = std::uint8_t(bh[0]) & 0x7F;
        b.last = std::uint8_t(bh[0]) & 0x80;
        b.length =
            (std::int64_t(std::uint8_t(bh[1])) << 16) | (std::uint8_t(bh[2]) << 8) | std::uint8_t(bh[3]);
        b.body = pos + 4;
        // The last block is still visited before the walk ends.
        if (!visit(b) || b.last) return FlacWalk::Ended;
        pos = b.body + b.length;
    }
}

}  // namespace velmora
