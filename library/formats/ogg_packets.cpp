// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/ogg_packets.h"

#include <algorithm>

#include "library/formats/byte_order.h"
#include "library/formats/guard_limits.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

using bytes::has;
using bytes::le32;

std::string ogg_packet_bytes(const TagFdStream& s, int index, std::uint64_t offset, std::size_t len,
                             bool& too_many) {
    std::string out;
    std::int64_t page = 0;
    // Both packet and in_packet, the bytes of the current packet already passed, live outside the
    // page loop because a packet may continue on the next page.
    int packet = 0;
    std::uint64_t in_packet = 0;
    for (int pages = 0;; ++pages) {
        if (pages >= MAX_OGG_PAGES) {
            too_many = true;
            return out;
        }
        const std::string h = s.read_at(page, 27);
        if (h.size() < 27 || !has(h, 0, "OggS")) return out;
        const std::size_t segments = std::uint8_t(h[26]);
        const std::string table = s.read_at(page + 27, segments);
        if (table.size() < segments) return out;
        std::int64_t data = page + 27 + std::int64_t(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            const std::size_t seg = std::uint8_t(table[i]);
            if (packet == index) {
                // The part of this segment that lies in the wanted range. For offset 250 and len
                // 10, a first segment of 255 bytes gives bytes 250 to 254 and the next one gives
                // 255 to 259.
                const std::uint64_t lo = std::max(in_packet, offset);
                const std::uint64_t hi = std::min<std::uint64_t>(in_packet + seg, offset + len);
                if (lo < hi) out += s.read_at(data + std::int64_t(lo - in_packet), std::size_t(hi - lo));
                if (out.size() >= len) return out;
            }
            in_packet += seg;
            data += std::int64_t(seg);
            // A segment shorter than 255 ends its packet, so a packet of exactly 510 bytes is
            // stored as 255, 255, 0.
            if (seg < 255) {
                if (packet == index) return out;
                ++packet;
                in_packet = 0;
            }
        }
        page = data;
    }
}

bool ogg_comment_packet_is_safe(const TagFdStream& s, int index, std::size_t vendor_at) {
    bool too_many = false;
    const std::string head = ogg_packet_bytes(s, index, 0, vendor_at + 4, too_many);
    if (too_many) return false;
    // A packet too short for the vendor length has no field count to limit.
    if (head.size() < vendor_at + 4) return true;
    // The sum is 64-bit so that a huge vendor length cannot wrap. With vendor_at 7 and a 32-byte
    // vendor string, the count is at 43.
    const std::uint64_t count_at = vendor_at + 4 + std::uint64_t(le32(head, vendor_at));
    const std::string count = ogg_packet_bytes(s, index, count_at, 4, too_many);
    if (too_many) return false;
    return count.size() < 4 || le32(count, 0) <= MAX_VORBIS_FIELDS;
}

}  // namespace velmora
