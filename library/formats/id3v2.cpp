// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/id3v2.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "library/formats/byte_order.h"
#include "library/formats/guard_limits.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

using bytes::be32;

std::optional<Id3v2Header> parse_id3v2_header(std::string_view b) {
    if (b.size() < 10 || !bytes::has(b, 0, "ID3")) return std::nullopt;
    Id3v2Header h;
    h.major = std::uint8_t(b[3]);
    h.flags = std::uint8_t(b[5]);
    for (int i = 6; i < 10; ++i) {
        const auto byte = std::uint8_t(b[i]);
        if (byte & 0x80) return std::nullopt;
        h.size = (h.size << 7) | byte;
    }
    return h;
}

std::int64_t leading_id3v2_bytes(const TagFdStream& s) {
    const auto header = parse_id3v2_header(s.read_at(0, 10));
    return header ? header->total_size() : 0;
}

namespace {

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

}  // namespace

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

std::optional<std::string> first_attached_picture(TagLib::ID3v2::Tag* tag) {
    if (!tag) return std::nullopt;
    for (const TagLib::ID3v2::Frame* f : tag->frameList()) {
        if (!f->frameID().startsWith("APIC")) continue;
        if (const auto* pic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f)) {
            const TagLib::ByteVector& data = pic->picture();
            return std::string(data.data(), data.size());
        }
    }
    return std::nullopt;
}

}  // namespace velmora
