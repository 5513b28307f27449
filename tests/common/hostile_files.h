// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builders of hostile audio files: truncated, empty, garbage, deeply nested,
// oversized-frame and decompression-bomb contents. Shared by the library's
// scan test and playback's loading test, which must survive the same files.
// Header-only so that any test program can use it without a build change.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/formats/guard_limits.h"
#include "tests/common/test_util.h"

namespace velmora::test::hostile {

// AddressSanitizer keeps shadow memory for every allocation (512 MB for a
// 4 GB one that is never touched) and slows each read many times over, so
// the time and memory bounds hold only in a plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

inline std::string be32(std::uint32_t n) {
    return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}
inline std::string le32(std::uint32_t n) {
    return {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
}
inline std::string be24(std::uint32_t n) { return be32(n).substr(1); }
inline std::string syncsafe(std::uint32_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// One ID3v2.4 frame (synch-safe size) or ID3v2.3 frame (plain size).
inline std::string frame_v4(const char* id, const std::string& body, std::uint16_t flags = 0) {
    return std::string(id, 4) + syncsafe(std::uint32_t(body.size())) + char(flags >> 8) + char(flags & 0xFF) +
           body;
}
inline std::string frame_v3(const char* id, const std::string& body, std::uint16_t flags = 0) {
    return std::string(id, 4) + be32(std::uint32_t(body.size())) + char(flags >> 8) + char(flags & 0xFF) +
           body;
}
inline std::string id3_tag(int version, const std::string& frames) {
    return std::string("ID3") + char(version) + '\0' + '\0' + syncsafe(std::uint32_t(frames.size())) + frames;
}

// `depth` chapter frames each holding the next as its only sub-frame, built
// outside in (prepending would copy the whole file at every level). With
// `alternate`, even levels are CTOC frames naming the chapter inside.
inline std::string nested_chapters(int depth, bool alternate) {
    const std::string innermost = frame_v4("TIT2", std::string("\x03") + "deep");
    auto prefix_of = [&](int level) {
        if (alternate && level % 2 == 0)
            return std::string(
                "t\0\x03\x01"
                "c\0",
                6);  // id, flags, 1 child
        return std::string("c\0", 2) + be32(0) + be32(1000) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF);
    };
    std::vector<std::uint32_t> body_sizes(static_cast<std::size_t>(depth));
    std::uint32_t inner = std::uint32_t(innermost.size());
    for (int level = depth - 1; level >= 0; --level) {
        body_sizes[std::size_t(level)] = std::uint32_t(prefix_of(level).size()) + inner;
        inner = 10 + body_sizes[std::size_t(level)];
    }
    std::string frames;
    frames.reserve(inner);
    for (int level = 0; level < depth; ++level) {
        const bool toc = alternate && level % 2 == 0;
        frames += std::string(toc ? "CTOC" : "CHAP") + syncsafe(body_sizes[std::size_t(level)]) + '\0' + '\0';
        frames += prefix_of(level);
    }
    frames += innermost;
    return id3_tag(4, frames);
}

// `depth` containers of `name`, each holding the next, after an ftyp atom.
inline std::string nested_atoms(int depth, const char* name) {
    std::string out = be32(20) + "ftypM4A " + be32(0) + "M4A ";
    out.reserve(out.size() + std::size_t(depth) * 8 + 8);
    for (int level = 0; level < depth; ++level) out += be32(std::uint32_t(8 * (depth - level) + 8)) + name;
    out += be32(8) + "free";
    return out;
}

// zlib stream of `zeros` zero bytes, deflated in pieces so that building a
// bomb never holds its inflated size in memory.
inline std::string deflate_zeros(std::size_t zeros) {
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    const std::string chunk(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    std::size_t left = zeros;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t n = std::min(left, chunk.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        zs.avail_in = uInt(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// A Vorbis comment body (empty vendor) claiming `count` fields and holding
// `fields` of them: "TITLE=<title>" first when a title is given, then "a=".
inline std::string vorbis_comment(std::size_t count, std::size_t fields, const std::string& title = {}) {
    std::string body = le32(0) + le32(std::uint32_t(count));
    body.reserve(8 + fields * 6 + title.size() + 10);
    if (!title.empty() && fields > 0) {
        body += le32(std::uint32_t(6 + title.size())) + "TITLE=" + title;
        --fields;
    }
    for (std::size_t i = 0; i < fields; ++i) body += le32(2) + "a=";
    return body;
}

// A real FLAC file with a block of `type` right after its STREAMINFO, and
// `more_blocks` (whole blocks, none marked last) after that; the file's own
// blocks follow and still end the list.
inline std::string flac_with_block(const std::string& flac, int type, const std::string& body,
                                   const std::string& more_blocks = {}) {
    std::string f = flac.substr(0, 42);  // "fLaC" + STREAMINFO
    f[4] = char(std::uint8_t(f[4]) & 0x7F);
    f += char(type) + be24(std::uint32_t(body.size())) + body + more_blocks;
    return f + flac.substr(42);
}

// The identification page of a real Ogg Vorbis file, then `comment` as its
// comment packet over as many pages as it takes.
inline std::string ogg_with_comment(const std::string& ogg, const std::string& comment) {
    const std::string packet = "\x03vorbis" + comment + "\x01";
    std::string pages = ogg.substr(0, 58);
    std::uint32_t seq = 1;
    for (std::size_t at = 0; at < packet.size(); at += 255 * 255) {
        const std::size_t n = std::min<std::size_t>(255 * 255, packet.size() - at);
        std::string lacing(n / 255, char(255));
        if (n < 255 * 255) lacing += char(n % 255);
        pages += "OggS" + std::string(1, '\0') + char(at ? 1 : 0) + std::string(8, '\xff') +
                 ogg.substr(14, 4) + le32(seq++) + le32(0) + char(lacing.size()) + lacing +
                 packet.substr(at, n);
    }
    return pages;
}

struct HostileContent {
    std::string kind;  // short name, used in file names
    std::string bytes;
    std::string tag_title = {};  // a sane title frame the file also holds, if any
};

// Every hostile content; each is meant to be stored under every audio extension.
inline std::vector<HostileContent> hostile_contents() {
    std::vector<HostileContent> out;
    const std::string mp3 = read_file_bytes(fixture_path("tone.mp3"));
    const std::string flac = read_file_bytes(fixture_path("tone.flac"));
    const std::string m4a = read_file_bytes(fixture_path("tone.m4a"));
    const std::string ogg = read_file_bytes(fixture_path("tone.ogg"));
    const std::string wav = read_file_bytes(fixture_path("tone.wav"));

    // Zero-length, truncated copies of each real format, garbage.
    out.push_back({"empty", ""});
    for (const auto& [name, real] : {std::pair<const char*, const std::string*>{"mp3", &mp3},
                                     {"flac", &flac},
                                     {"m4a", &m4a},
                                     {"ogg", &ogg},
                                     {"wav", &wav}}) {
        for (std::size_t cut : {std::size_t(1), std::size_t(11), std::size_t(60), real->size() / 2})
            out.push_back({std::string("trunc-") + name + "-" + std::to_string(cut), real->substr(0, cut)});
    }
    std::mt19937 rng(7);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) c = char(rng());
    out.push_back({"garbage", garbage});
    const std::pair<const char*, std::string> magics[] = {{"id3", "ID3\x04"},
                                                          {"flac", "fLaC"},
                                                          {"ogg", "OggS"},
                                                          {"riff", "RIFF\xff\xff\xff\x7fWAVE"},
                                                          {"ftyp", std::string("\0\0\0\x10"
                                                                               "ftyp",
                                                                               8)}};
    for (const auto& [name, magic] : magics)
        out.push_back({std::string("garbage-after-") + name, magic + garbage});

    // Deep nesting: TagLib's recursive readers overflow the stack on these.
    out.push_back({"moov-200000", nested_atoms(200000, "moov")});
    out.push_back({"meta-50000", nested_atoms(50000, "meta")});
    out.push_back({"chap-20000", nested_chapters(20000, false) + mp3});
    out.push_back({"ctoc-chap-20000", nested_chapters(20000, true) + mp3});
    out.push_back({"flac-behind-chap-20000", nested_chapters(20000, false) + flac});
    {
        // The same chapter nesting inside a WAV's ID3 chunk.
        const std::string tag = nested_chapters(20000, false);
        const std::string body = wav.substr(12) + "ID3 " + le32(std::uint32_t(tag.size())) + tag;
        out.push_back({"wav-chap-20000", "RIFF" + le32(std::uint32_t(body.size() + 4)) + "WAVE" + body});
    }

    // Breadth instead of depth, just inside the guard's atom count.
    {
        const std::string head = be32(20) + "ftypM4A " + be32(0) + "M4A ";
        const int n = int(MAX_MP4_ATOMS) - 8;
        std::string flat = head;
        flat.reserve(head.size() + std::size_t(n) * 8);
        for (int i = 0; i < n; ++i) flat += be32(8) + "free";
        out.push_back({"mp4-flat-atoms", flat});
        // As many metadata items, each with its data atom, under one ilst.
        const std::string item = be32(33) + "\xa9nam" + be32(25) + "data" + be32(1) + be32(0) + "item_text";
        const int items = int(MAX_MP4_ATOMS / 2) - 8;
        std::string ilst;
        ilst.reserve(std::size_t(items) * item.size());
        for (int i = 0; i < items; ++i) ilst += item;
        const std::string hdlr = be32(33) + "hdlr" + std::string(8, '\0') + "mdirappl" + std::string(9, '\0');
        const std::string meta_body = be32(0) + hdlr + be32(std::uint32_t(8 + ilst.size())) + "ilst" + ilst;
        const std::string meta = be32(std::uint32_t(8 + meta_body.size())) + "meta" + meta_body;
        const std::string udta = be32(std::uint32_t(8 + meta.size())) + "udta" + meta;
        out.push_back(
            {"mp4-ilst-items", head + be32(std::uint32_t(8 + udta.size())) + "moov" + udta, "item_text"});
    }

    // Millions of tiny fields: flat, but each costs the parser an object.
    out.push_back({"id3-flat-frames", [&] {
                       std::string frames;
                       const std::string f = frame_v4("TXXX", std::string("\x03"
                                                                          "a\0b",
                                                                          4));
                       for (std::int64_t i = 0; i < MAX_ID3_FRAMES - 8; ++i) frames += f;
                       return id3_tag(4, frames) + mp3;
                   }()});
    {
        const std::size_t fields = 0xFFFFF0 / 6 - 2;  // a full 16 MB block
        out.push_back({"flac-comment-fields", flac_with_block(flac, 4, vorbis_comment(fields, fields))});
        // A million one-byte APPLICATION blocks before the audio.
        std::string blocks;
        for (int i = 0; i < (1 << 20); ++i) blocks += std::string(1, '\x02') + be24(1) + 'x';
        out.push_back({"flac-many-blocks", flac_with_block(flac, 2, "x", blocks)});
        // One comment packet of 32 MB over as many Ogg pages as it takes.
        const std::size_t ogg_fields = (std::size_t(32) << 20) / 6;
        out.push_back({"ogg-comment-fields", ogg_with_comment(ogg, vorbis_comment(ogg_fields, ogg_fields))});
    }

    // Frames and blocks that claim far more than the file holds.
    out.push_back({"id3v23-apic-2gb",
                   id3_tag(3, frame_v3("TIT2", std::string("\0x", 2)) + "APIC" + be32(0x80000000u) +
                                  std::string(2, '\0') + std::string("\0image/jpeg", 11)) +
                       mp3,
                   "x"});
    out.push_back(
        {"id3v24-tag-256mb",
         std::string("ID3\x04\0\0", 6) + syncsafe(0x0FFFFFFF) + frame_v4("TIT2", std::string("\x03x")) + mp3,
         "x"});
    {
        // A PICTURE block whose MIME, description and data lengths are all huge.
        const std::string pic = be32(3) + be32(0xFFFFFFF0u) + "image/png" + be32(0xFFFFFFF0u) + be32(16) +
                                be32(16) + be32(32) + be32(0) + be32(0xFFFFFFF0u) + "\x89PNG";
        std::string f = flac.substr(0, 4 + 4 + 34);  // fLaC + STREAMINFO
        f[4] = char(std::uint8_t(f[4]) & 0x7F);      // no longer the last block
        out.push_back(
            {"flac-picture-huge", f + char(0x86) + be24(std::uint32_t(pic.size())) + pic + flac.substr(42)});
        // A block header claiming 16 MB in a small file.
        out.push_back({"flac-block-16mb", f + char(0x84) + be24(0xFFFFFF) + "\x10" + flac.substr(42)});
        // A VORBIS_COMMENT claiming four billion fields.
        const std::string vc = le32(4) + "test" + le32(0xFFFFFFFFu) + le32(0xFFFFFF00u) + "TITLE=x";
        out.push_back(
            {"flac-comments-4g", f + char(0x84) + be24(std::uint32_t(vc.size())) + vc + flac.substr(42)});
    }
    {
        auto atom = [](const char* name, const std::string& body) {
            return be32(std::uint32_t(8 + body.size())) + name + body;
        };
        const std::string head = be32(20) + "ftypM4A " + be32(0) + "M4A ";
        const std::string hdlr = atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
        auto with_ilst = [&](const std::string& ilst_body) {
            return head + atom("moov", atom("udta", atom("meta", be32(0) + hdlr + atom("ilst", ilst_body))));
        };
        // covr claiming 4 GB, and a data atom inside covr claiming 2^62 bytes.
        out.push_back({"mp4-covr-4gb", with_ilst(be32(0xFFFFFFFFu) + "covr" + be32(24) + "data" + be32(13) +
                                                 be32(0) + "\xff\xd8\xff\xe0")});
        out.push_back(
            {"mp4-covr-data-2e62", with_ilst(atom("covr", be32(1) + "data" + be32(0x40000000u) + be32(0) +
                                                              be32(13) + be32(0) + "\xff\xd8"))});
        // A moov claiming a 64-bit size beyond the file, then the real file.
        out.push_back(
            {"mp4-moov-huge", head + be32(1) + "moov" + be32(0x7FFFFFFFu) + be32(0xFFFFFFFFu) + m4a});
    }
    {
        // An Ogg identification page as is, then a comment packet claiming 4 GB strings.
        const std::string packet = "\x03vorbis" + le32(0xFFFFFFF0u) + std::string(240, 'v');
        const std::string page = "OggS" + std::string(10, '\0') + ogg.substr(14, 4) + le32(1) + le32(0) +
                                 "\x01" + char(packet.size()) + packet;
        out.push_back({"ogg-comment-huge", ogg.substr(0, 58) + page});
        // RIFF chunks claiming 4 GB.
        out.push_back(
            {"wav-chunk-4gb", wav.substr(0, 12) + "LIST" + le32(0xFFFFFFFFu) + "INFO" + wav.substr(12)});
        out.push_back({"wav-data-4gb", wav.substr(0, 40) + le32(0xFFFFFFF0u) + wav.substr(44)});
    }

    // Decompression bombs: compressed ID3v2 frames that inflate far beyond the file.
    const std::string bomb = deflate_zeros(std::size_t(300) << 20);  // 300 MB of zeros, ~300 KB
    out.push_back({"id3v23-zlib-300mb", id3_tag(3, frame_v3("APIC", be32(300u << 20) + bomb, 0x0080)) + mp3});
    out.push_back(
        {"id3v24-zlib-300mb", id3_tag(4, frame_v4("APIC", syncsafe(0x0FFFFFFF) + bomb, 0x0009)) + mp3});
    // Just inside the guard's inflation budget: TagLib inflates this one itself.
    const std::size_t inside = MAX_ID3_INFLATED_BYTES - (std::size_t(1) << 20);
    out.push_back(
        {"id3v23-zlib-inside-budget",
         id3_tag(3, frame_v3("APIC", be32(std::uint32_t(inside)) + deflate_zeros(inside), 0x0080)) + mp3});
    {
        // Many small bombs: each frame alone is modest, together they are not.
        const std::string piece = deflate_zeros(std::size_t(8) << 20);
        std::string frames;
        for (int i = 0; i < 40; ++i) frames += frame_v3("TXXX", be32(8u << 20) + piece, 0x0080);
        out.push_back({"id3v23-zlib-40x8mb", id3_tag(3, frames) + mp3});
        out.push_back({"flac-behind-zlib-40x8mb", id3_tag(3, frames) + flac});
    }
    {
        // A compressed CHAP whose inflated body nests further chapters.
        const std::string frames = std::string("c\0", 2) + be32(0) + be32(1) + be32(0) + be32(0) +
                                   nested_chapters(5000, false).substr(10);
        std::string z(compressBound(uLong(frames.size())), '\0');
        uLongf zlen = uLongf(z.size());
        compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(frames.data()),
                  uLong(frames.size()), 9);
        z.resize(zlen);
        out.push_back({"id3v23-zlib-nested-chap",
                       id3_tag(3, frame_v3("CHAP", be32(std::uint32_t(frames.size())) + z, 0x0080)) + mp3});
    }
    return out;
}

// A "VmHWM:"/"VmRSS:" line of /proc/self/status in kB, or -1.
inline long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Resets the peak so that VmHWM afterwards is the peak of what follows.
inline bool reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// File names for one content under each of the five audio extensions.
inline std::vector<std::string> audio_names(const std::string& kind) {
    std::vector<std::string> names;
    for (const char* ext : {".mp3", ".flac", ".m4a", ".ogg", ".wav"}) names.push_back(kind + ext);
    return names;
}

}  // namespace velmora::test::hostile
