// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/mp4_atoms.h"

#include <cstdint>
#include <string>
#include <vector>

#include "library/formats/byte_order.h"
#include "library/formats/guard_limits.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

using bytes::be32;
using bytes::be64;
using bytes::has;

namespace {

// The walk descends only into these. Any other atom is stepped over by its length, so nothing
// inside it adds to the count or the depth.
bool is_mp4_container(const std::string& name) {
    static const char* const names[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                        "minf", "moof", "traf", "trak", "stsd"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

}  // namespace

// Replays TagLib's recursive atom reader with an explicit stack, including
// its file position, which a child that overruns its parent carries along.
bool mp4_atoms_are_safe(const TagFdStream& s) {
    const std::int64_t file_len = s.size();
    std::int64_t tell = 0;
    std::int64_t atoms = 0;
    std::vector<std::int64_t> open_ends;  // end offsets of the containers being read

    // Reads one atom at tell; pushes it when it is a container. Returns false
    // when the atom is invalid (TagLib then stops reading altogether).
    auto read_atom = [&]() -> bool {
        const std::int64_t offset = tell;
        // Sixteen bytes cover the plain header and a 64-bit length after it. Near the end of the
        // file a shorter read is enough as long as the first eight bytes are there.
        const std::string h = s.read_at(offset, 16);
        if (h.size() < 8) {
            tell = file_len;
            return false;
        }
        std::int64_t length = be32(h, 0);
        std::int64_t header = 8;
        // Length 0 means the atom runs to the end of the file, and 1 means the real length is the
        // 64-bit number after the name.
        if (length == 0) {
            length = file_len - offset;
        } else if (length == 1) {
            if (h.size() < 16) {
                tell = file_len;
                return false;
            }
            const std::uint64_t l64 = be64(h, 8);
            if (l64 > std::uint64_t(INT64_MAX)) {
                tell = file_len;
                return false;
            }
            length = std::int64_t(l64);
            header = 16;
        }
        // Comparing with what is left of the file avoids the overflow that offset + length could
        // cause. In a 100-byte file, an atom at 40 may have length 60 but not 61. The minimum of 8
        // keeps tell moving forward.
        if (length < 8 || length > file_len - offset) {
            tell = file_len;
            return false;
        }
        const std::string name = h.substr(4, 4);
        if (!is_mp4_container(name)) {
            tell = offset + length;
            return true;
        }
        tell = offset + header;
        if (name == "meta") {
            // Some "meta" atoms have four bytes of version and flags before their children. A
            // known child type at offset 4 shows that they are absent, so tell stays where it is.
            const std::string next = s.read_at(tell, 8);
            static const char* const plain_children[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};
            bool full_atom = true;
            for (const char* c : plain_children)
                if (has(next, 4, c)) full_atom = false;
            if (full_atom) tell += 4;
        } else if (name == "stsd") {
            // Version and flags, then the entry count, four bytes each, come before the first
            // entry.
            tell += 8;
        }
        open_ends.push_back(offset + length);
        return true;
    };

    while (tell + 8 <= file_len) {
        if (++atoms > MAX_MP4_ATOMS) return false;
        if (!read_atom()) break;
        while (!open_ends.empty()) {
            if (static_cast<int>(open_ends.size()) > MAX_MP4_DEPTH) return false;
            // Popping leaves tell alone. If a parent ends at 100 and its child at 90 has length
            // 30, the parent closes with tell at 120 and reading goes on from there.
            if (tell >= open_ends.back()) {
                open_ends.pop_back();
                continue;
            }
            if (++atoms > MAX_MP4_ATOMS) return false;
            if (!read_atom()) {
                // This break leaves only the inner loop. The failed read has put tell at file_len,
                // so the check below ends the outer one.
                open_ends.clear();
                break;
            }
        }
        if (tell >= file_len) break;
    }
    return true;
}

}  // namespace velmora
