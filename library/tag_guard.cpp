// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/tag_guard.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "library/container_walks.h"
#include "library/tag_fd_stream.h"

namespace velmora {

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    return (std::uint32_t(std::uint8_t(s[at + 3])) << 24) | (std::uint32_t(std::uint8_t(s[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 1])) << 8) | std::uint32_t(std::uint8_t(s[at]));
}

std::uint64_t be64(const std::string& s, std::size_t at) {
    return (std::uint64_t(be32(s, at)) << 32) | be32(s, at + 4);
}

bool has(const std::string& s, std::size_t at, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return at + n <= s.size() && s.compare(at, n, magic) == 0;
}

// ---------------------------------------------------------------- ID3v2 ----

// The tag header, by the one ID3v2 header rule (as TagLib requires before parsing).
bool id3_header(const std::string& h, std::uint32_t& tag_size) {
    const auto header = parse_id3v2_header(h);
    if (!header) return false;
    tag_size = header->size;
    return true;
}

// Synch-safe integer, read as a plain one when a byte has its top bit set
// (what broken taggers write, and what TagLib then assumes).
std::uint32_t synch_uint(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = std::uint8_t(s[at + i]);
        if (b & 0x80) return be32(s, at);
        sum = (sum << 7) | b;
    }
    return sum;
}

std::string unsynchronise_decode(const char* p, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (std::uint8_t(p[i]) == 0xFF && i + 1 < n && p[i + 1] == 0) ++i;
    }
    return out;
}

bool valid_frame_id(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return false;
    for (int i = 0; i < 4; ++i) {
        const char c = s[at + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

struct Id3Budget {
    std::int64_t frames = 0;
    std::size_t inflated = 0;
};

// Inflates like TagLib does (to the end of the stream), counting against the
// budget instead of allocating without bound. False when the budget runs out.
// Keeps the output only when `out` is given (a chapter body to walk).
bool inflate_bounded(const char* p, std::size_t n, Id3Budget& budget, std::string* out) {
    if (out) out->clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return true;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(n, 0xFFFFFFFFu));
    std::array<char, 64 * 1024> chunk{};
    bool ok = true;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = chunk.size() - zs.avail_out;
        budget.inflated += got;
        if (budget.inflated > MAX_ID3_INFLATED_BYTES) {
            ok = false;
            break;
        }
        if (out) out->append(chunk.data(), got);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {  // TagLib gives an empty frame on a broken stream
            if (out) out->clear();
            break;
        }
        if (got == 0 && zs.avail_in == 0) break;
    }
    inflateEnd(&zs);
    return ok;
}

// Position of the first embedded frame in a CHAP or CTOC body, following
// TagLib's field reader (a missing terminator leaves the position unchanged).
std::size_t chapter_children_start(const std::string& body, bool is_toc, bool& has_children) {
    has_children = false;
    std::size_t pos = 0;
    auto skip_string = [&]() {
        const std::size_t end = body.find('\0', pos);
        if (end != std::string::npos) pos = end + 1;
    };
    if (!is_toc) {
        if (body.size() < 18) return 0;
        skip_string();
        pos += 16;
    } else {
        if (body.size() < 6) return 0;
        skip_string();
        pos += 1;  // flags
        const unsigned count = pos < body.size() ? std::uint8_t(body[pos]) : 0;
        pos += 1;
        for (unsigned i = 0; i < count; ++i) skip_string();
    }
    if (pos > body.size() || body.size() - pos < 10) return 0;
    has_children = true;
    return pos;
}

struct Id3Level {
    std::shared_ptr<const std::string> data;
    std::size_t pos;
    int depth;
};

// Walks the frames of one frame list and every CHAP/CTOC body inside it.
bool walk_id3_frames(std::shared_ptr<const std::string> data, std::size_t start, int version, bool tag_unsync,
                     Id3Budget& budget) {
    std::vector<Id3Level> stack;
    stack.push_back({std::move(data), start, 0});
    while (!stack.empty()) {
        Id3Level& lv = stack.back();
        const std::string& buf = *lv.data;
        if (lv.pos + 10 > buf.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t pos = lv.pos;
        if (++budget.frames > MAX_ID3_FRAMES) return false;

        std::string id = buf.substr(pos, 4);
        const std::uint8_t flags = std::uint8_t(buf[pos + 9]);
        std::uint32_t size = 0;
        bool compressed = false, encrypted = false, unsync = false, dli = false;
        if (version == 3) {
            size = be32(buf, pos + 4);
            compressed = flags & 0x80;
            encrypted = flags & 0x40;
        } else {
            size = synch_uint(buf, pos + 4);
            // iTunes writes v2.4 frames with plain sizes; TagLib checks which
            // reading lands on a frame ID and so must we.
            if (size > 127 && !valid_frame_id(buf, pos + std::size_t(size) + 10)) {
                const std::uint32_t plain = be32(buf, pos + 4);
                if (valid_frame_id(buf, pos + std::size_t(plain) + 10)) size = plain;
            }
            compressed = flags & 0x08;
            encrypted = flags & 0x04;
            unsync = flags & 0x02;
            dli = flags & 0x01;
        }
        const std::size_t rest = buf.size() - pos;
        if (size <= (dli ? 4u : 0u) || size > rest) {
            stack.pop_back();
            continue;
        }
        if (version == 3 && id[3] == '\0') id.resize(3);  // v2.2 frame inside a v2.3 tag
        bool id_ok = true;
        for (char c : id)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) id_ok = false;
        if (!id_ok) {
            stack.pop_back();
            continue;
        }
        lv.pos = pos + std::size_t(size) + 10;  // the next sibling
        const int depth = lv.depth;
        if (encrypted) continue;  // kept opaque by TagLib

        // The frame's own data as TagLib sees it: from its header to the end of
        // the enclosing list, or de-unsynchronised up to its declared size.
        std::shared_ptr<const std::string> frame = lv.data;
        std::size_t fbase = pos;
        if (version >= 4 && (tag_unsync || unsync)) {
            auto decoded = std::make_shared<std::string>(buf.substr(pos, 10));
            *decoded += unsynchronise_decode(buf.data() + pos + 10, std::min<std::size_t>(size, rest - 10));
            frame = decoded;
            fbase = 0;
        }
        const std::string& fd = *frame;
        std::size_t offset = fbase + 10;
        std::size_t length = size;
        if (compressed || dli) {
            length = synch_uint(fd, offset);
            offset += 4;
        }
        const bool is_chapter = id == "CHAP" || id == "CTOC";
        std::shared_ptr<const std::string> body;
        if (compressed) {
            if (fd.size() <= offset) continue;
            auto out = is_chapter ? std::make_shared<std::string>() : nullptr;
            if (!inflate_bounded(fd.data() + offset, fd.size() - offset, budget, out.get())) return false;
            body = out;
        } else if (is_chapter) {
            body =
                std::make_shared<std::string>(offset < fd.size() ? fd.substr(offset, length) : std::string());
        }
        if (!is_chapter || !body) continue;
        bool has_children = false;
        const std::size_t child_pos = chapter_children_start(*body, id == "CTOC", has_children);
        if (!has_children) continue;
        if (depth + 1 >= MAX_ID3_CHAPTER_DEPTH) return false;  // depth counts enclosing chapters
        stack.push_back({body, child_pos, depth + 1});
    }
    return true;
}

// An ID3v2 tag at this file offset, checked the way TagLib will parse it.
bool id3v2_tag_is_safe(const TagFdStream& s, std::int64_t at) {
    const std::string h = s.read_at(at, 10);
    std::uint32_t tag_size = 0;
    if (!id3_header(h, tag_size) || tag_size == 0) return true;  // TagLib ignores it
    const int major = std::uint8_t(h[3]);
    if (major <= 2) return true;  // three-letter frames, no chapters, no compression
    const int version = major == 3 ? 3 : 4;
    const std::uint8_t flags = std::uint8_t(h[5]);
    const bool unsync = flags & 0x80;
    const bool extended = flags & 0x40;
    if (static_cast<std::int64_t>(tag_size) > s.size() - at - 10 &&
        s.size() - at - 10 > static_cast<std::int64_t>(MAX_ID3_TAG_BYTES))
        return false;
    if (tag_size > MAX_ID3_TAG_BYTES && s.size() - at - 10 > static_cast<std::int64_t>(MAX_ID3_TAG_BYTES))
        return false;
    std::string raw = s.read_at(at + 10, tag_size);
    if (version == 3 && unsync) raw = unsynchronise_decode(raw.data(), raw.size());
    auto data = std::make_shared<const std::string>(std::move(raw));
    Id3Budget budget;
    std::vector<std::size_t> starts{0};
    if (extended) {
        // TagLib reads the extended header size synch-safe in both versions;
        // v2.3 counts it without its own four bytes, so walk from both places.
        const std::uint32_t ext = synch_uint(*data, 0);
        starts = {};
        if (ext <= data->size()) starts.push_back(ext);
        if (std::size_t(ext) + 4 <= data->size()) starts.push_back(std::size_t(ext) + 4);
    }
    for (std::size_t start : starts)
        if (!walk_id3_frames(data, start, version, unsync, budget)) return false;
    return true;
}

// ---------------------------------------------------------------- MPEG -----

// An MPEG audio frame header whose successor follows at the computed length.
// Stricter than TagLib's own test, so the ID3v2 search below never stops
// earlier than TagLib's does.
bool strict_mpeg_frame_at(const TagFdStream& s, std::int64_t at, const std::string& window,
                          std::size_t wpos) {
    auto header_at = [&](std::int64_t off, std::uint32_t& hdr) {
        std::string b;
        if (off >= at && std::size_t(off - at) + wpos + 4 <= window.size())
            b = window.substr(wpos + std::size_t(off - at), 4);
        else
            b = s.read_at(off, 4);
        if (b.size() < 4) return false;
        hdr = be32(b, 0);
        return true;
    };
    static const int bitrates[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const int rates[3][4] = {
        {44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};
    std::int64_t off = at;
    std::uint32_t first = 0;
    for (int n = 0; n < 3; ++n) {
        std::uint32_t hdr = 0;
        if (!header_at(off, hdr)) return false;
        if ((hdr >> 24) != 0xFF || ((hdr >> 16) & 0xFF) == 0xFF || ((hdr >> 21) & 0x7) != 0x7) return false;
        const int vbits = (hdr >> 19) & 3, lbits = (hdr >> 17) & 3;
        if (vbits == 1 || lbits == 0) return false;
        const int vi = vbits == 3 ? 0 : (vbits == 2 ? 1 : 2);
        const int li = 3 - lbits;  // 0: layer I, 1: layer II, 2: layer III
        const int br = bitrates[vi == 0 ? 0 : 1][li][(hdr >> 12) & 0xF];
        const int sr = rates[vi][(hdr >> 10) & 3];
        if (br == 0 || sr == 0) return false;
        if (n == 0)
            first = hdr & 0xFFFE0C00u;
        else if ((hdr & 0xFFFE0C00u) != first)
            return false;
        static const int samples[3][2] = {{384, 384}, {1152, 1152}, {1152, 576}};
        static const int padding[3] = {4, 1, 1};
        std::int64_t len = std::int64_t(samples[li][vi == 0 ? 0 : 1]) * br * 125 / sr;
        if ((hdr >> 9) & 1) len += padding[li];
        if (len <= 4) return false;
        off += len;
    }
    return true;
}

// TagLib takes the ID3v2 tag at the start, or the first "ID3" that comes
// before a valid MPEG frame.
bool mpeg_is_safe(const TagFdStream& s) {
    const std::string head = s.read_at(0, 4);
    if (has(head, 0, "ID3")) return id3v2_tag_is_safe(s, 0);
    constexpr std::size_t WINDOW = 1 << 16;
    for (std::int64_t base = 0; base < s.size(); base += WINDOW) {
        const std::string w = s.read_at(base, WINDOW + 3);
        const std::size_t limit = std::min(w.size(), WINDOW);
        for (std::size_t i = 0; i < limit; ++i) {
            const char c = w[i];
            if (c == 'I' && has(w, i, "ID3")) return id3v2_tag_is_safe(s, base + std::int64_t(i));
            if (std::uint8_t(c) == 0xFF && strict_mpeg_frame_at(s, base + std::int64_t(i), w, i)) return true;
        }
    }
    return true;
}

// ---------------------------------------------------------------- RIFF -----

// WAV and AIFF keep an ID3v2 tag in an "ID3 " chunk; check every one.
bool riff_is_safe(const TagFdStream& s, bool big_endian) {
    std::int64_t offset = 12;
    std::int64_t chunks = 0;
    while (offset + 8 <= s.size()) {
        if (++chunks > MAX_MP4_ATOMS) return false;
        const std::string h = s.read_at(offset, 8);
        if (h.size() < 8) break;
        const std::uint32_t size = big_endian ? be32(h, 4) : le32(h, 4);
        if (offset + 8 + std::int64_t(size) > s.size()) break;
        const std::int64_t data = offset + 8;
        if (has(h, 0, "ID3 ") || has(h, 0, "id3 "))
            if (!id3v2_tag_is_safe(s, data)) return false;
        offset = data + size;
        if (offset & 1) {
            const std::string pad = s.read_at(offset, 1);
            if (pad.size() == 1 && pad[0] == '\0') ++offset;
        }
    }
    return true;
}

// ---------------------------------------------------------------- Vorbis comments

bool field_count_ok(std::uint32_t count) { return count <= MAX_VORBIS_FIELDS; }

// Native FLAC: the field count of every comment block and the block count.
bool flac_blocks_are_safe(const TagFdStream& s) {
    bool counts_ok = true;
    const FlacWalk walk = walk_flac_blocks(s, [&](const FlacBlock& b) {
        if (b.type != 4) return true;
        const std::string vendor = s.read_at(b.body, 4);
        if (vendor.size() < 4) return true;
        const std::string count = s.read_at(b.body + 4 + std::int64_t(le32(vendor, 0)), 4);
        counts_ok = count.size() < 4 || field_count_ok(le32(count, 0));
        return counts_ok;
    });
    return counts_ok && walk != FlacWalk::TooManyBlocks;
}

// Up to `len` bytes at `offset` inside packet `index` of an Ogg stream, read
// through the pages. `too_many` is set when the walk passes MAX_OGG_PAGES.
std::string ogg_packet_bytes(const TagFdStream& s, int index, std::uint64_t offset, std::size_t len,
                             bool& too_many) {
    std::string out;
    std::int64_t page = 0;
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
                const std::uint64_t lo = std::max(in_packet, offset);
                const std::uint64_t hi = std::min<std::uint64_t>(in_packet + seg, offset + len);
                if (lo < hi) out += s.read_at(data + std::int64_t(lo - in_packet), std::size_t(hi - lo));
                if (out.size() >= len) return out;
            }
            in_packet += seg;
            data += std::int64_t(seg);
            if (seg < 255) {
                if (packet == index) return out;
                ++packet;
                in_packet = 0;
            }
        }
        page = data;
    }
}

// The field count of a comment packet whose vendor length sits at `vendor_at`.
bool ogg_comment_packet_is_safe(const TagFdStream& s, int index, std::size_t vendor_at) {
    bool too_many = false;
    const std::string head = ogg_packet_bytes(s, index, 0, vendor_at + 4, too_many);
    if (too_many) return false;
    if (head.size() < vendor_at + 4) return true;
    const std::uint64_t count_at = vendor_at + 4 + std::uint64_t(le32(head, vendor_at));
    const std::string count = ogg_packet_bytes(s, index, count_at, 4, too_many);
    if (too_many) return false;
    return count.size() < 4 || field_count_ok(le32(count, 0));
}

// What an Ogg stream carries, as far as its comment packet goes.
enum class OggCodec { Vorbis, Opus, Flac };

bool ogg_is_safe(const TagFdStream& s, OggCodec codec) {
    if (codec == OggCodec::Vorbis) return ogg_comment_packet_is_safe(s, 1, 7);  // "\x03vorbis"
    if (codec == OggCodec::Opus) return ogg_comment_packet_is_safe(s, 1, 8);    // "OpusTags"
    // Ogg FLAC: metadata blocks follow the mapping header, one per packet.
    for (int index = 1; index <= MAX_FLAC_BLOCKS; ++index) {
        bool too_many = false;
        const std::string bh = ogg_packet_bytes(s, index, 0, 4, too_many);
        if (too_many) return false;
        if (bh.size() < 4) return true;
        if ((std::uint8_t(bh[0]) & 0x7F) == 4 && !ogg_comment_packet_is_safe(s, index, 4)) return false;
        if (std::uint8_t(bh[0]) & 0x80) return true;
    }
    return false;
}

// ---------------------------------------------------------------- MP4 ------

bool is_mp4_container(const std::string& name) {
    static const char* const names[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                        "minf", "moof", "traf", "trak", "stsd"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Replays TagLib's recursive atom reader with an explicit stack, including
// its file position, which a child that overruns its parent carries along.
bool mp4_is_safe(const TagFdStream& s) {
    const std::int64_t file_len = s.size();
    std::int64_t tell = 0;
    std::int64_t atoms = 0;
    std::vector<std::int64_t> open_ends;  // end offsets of the containers being read

    // Reads one atom at tell; pushes it when it is a container. Returns false
    // when the atom is invalid (TagLib then stops reading altogether).
    auto read_atom = [&]() -> bool {
        const std::int64_t offset = tell;
        const std::string h = s.read_at(offset, 16);
        if (h.size() < 8) {
            tell = file_len;
            return false;
        }
        std::int64_t length = be32(h, 0);
        std::int64_t header = 8;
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
            const std::string next = s.read_at(tell, 8);
            static const char* const plain_children[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};
            bool full_atom = true;
            for (const char* c : plain_children)
                if (has(next, 4, c)) full_atom = false;
            if (full_atom) tell += 4;
        } else if (name == "stsd") {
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
            if (tell >= open_ends.back()) {
                open_ends.pop_back();
                continue;
            }
            if (++atoms > MAX_MP4_ATOMS) return false;
            if (!read_atom()) {
                open_ends.clear();
                break;
            }
        }
        if (tell >= file_len) break;
    }
    return true;
}

}  // namespace

bool mpeg_guard(const TagFdStream& s) { return mpeg_is_safe(s); }

bool flac_guard(const TagFdStream& s) {
    const std::string head = s.read_at(0, 3);
    return (!has(head, 0, "ID3") || id3v2_tag_is_safe(s, 0)) && flac_blocks_are_safe(s);
}

bool mp4_guard(const TagFdStream& s) { return mp4_is_safe(s); }
bool wav_guard(const TagFdStream& s) { return riff_is_safe(s, false); }
bool aiff_guard(const TagFdStream& s) { return riff_is_safe(s, true); }
bool ogg_vorbis_guard(const TagFdStream& s) { return ogg_is_safe(s, OggCodec::Vorbis); }
bool ogg_opus_guard(const TagFdStream& s) { return ogg_is_safe(s, OggCodec::Opus); }
bool ogg_flac_guard(const TagFdStream& s) { return ogg_is_safe(s, OggCodec::Flac); }

}  // namespace velmora
