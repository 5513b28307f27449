// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/flac_blocks.h"

#include <string>

#include "library/formats/guard_limits.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

// Steps from one four-byte block header to the next without reading the bodies, which are left to
// the visitor.
FlacWalk walk_flac_blocks(const TagFdStream& s, const std::function<bool(const FlacBlock&)>& visit) {
    std::int64_t pos = leading_id3v2_bytes(s);
    if (s.read_at(pos, 4) != "fLaC") return FlacWalk::NotFlac;
    pos += 4;
    for (int blocks = 0;; ++blocks) {
        if (blocks >= MAX_FLAC_BLOCKS) return FlacWalk::TooManyBlocks;
        const std::string bh = s.read_at(pos, 4);
        if (bh.size() < 4) return FlacWalk::Ended;
        FlacBlock b;
        // A first byte of 0x84 splits into type 4 and the last-block flag.
        b.type = std::uint8_t(bh[0]) & 0x7F;
        b.last = std::uint8_t(bh[0]) & 0x80;
        // Big-endian 24 bits: 00 00 22 gives 34, so a header at 4 has its body at 8 and the next
        // header at 42.
        b.length =
            (std::int64_t(std::uint8_t(bh[1])) << 16) | (std::uint8_t(bh[2]) << 8) | std::uint8_t(bh[3]);
        b.body = pos + 4;
        if (!visit(b) || b.last) return FlacWalk::Ended;
        pos = b.body + b.length;
    }
}

}  // namespace velmora
