// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/riff_chunks.h"

#include <cstdint>
#include <string>

#include "library/formats/byte_order.h"
#include "library/formats/guard_limits.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

using bytes::be32;
using bytes::has;
using bytes::le32;

// Reads only the eight-byte chunk headers and passes the data offset of each ID3 chunk to
// id3v2_tag_is_safe, whose first refusal ends the walk with false.
bool riff_id3_chunks_are_safe(const TagFdStream& s, ChunkSizes sizes) {
    const bool big_endian = sizes == ChunkSizes::BigEndian;
    std::int64_t offset = 12;
    std::int64_t chunks = 0;
    while (offset + 8 <= s.size()) {
        if (++chunks > MAX_MP4_ATOMS) return false;
        const std::string h = s.read_at(offset, 8);
        if (h.size() < 8) break;
        const std::uint32_t size = big_endian ? be32(h, 4) : le32(h, 4);
        // The size is widened to 64 bits first, so a value near 4 GiB cannot wrap the sum.
        if (offset + 8 + std::int64_t(size) > s.size()) break;
        const std::int64_t data = offset + 8;
        if (has(h, 0, "ID3 ") || has(h, 0, "id3 "))
            if (!id3v2_tag_is_safe(s, data)) return false;
        offset = data + size;
        // A chunk of 5 bytes at 20 ends at 25; a zero there is skipped as padding, while another
        // byte is taken as the next header.
        if (offset & 1) {
            const std::string pad = s.read_at(offset, 1);
            if (pad.size() == 1 && pad[0] == '\0') ++offset;
        }
    }
    return true;
}

}  // namespace velmora
