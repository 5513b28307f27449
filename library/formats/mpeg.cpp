// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG audio (".mp3"): raw frames, usually behind an ID3v2 tag and with an
// ID3v1 tag at the end. It has no signature of its own.
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "library/formats/audio_formats.h"
#include "library/formats/byte_order.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"
#include "library/formats/tag_text.h"
#include "library/formats/taglib_file.h"
#include "song/song_fields.h"

namespace velmora {

namespace {

using bytes::be32;
using bytes::has;
using taglib::utf8;
using TextList = std::vector<std::string>;

// Where the first frame must begin, after the ID3v2 tag, for the decoder.
constexpr std::int64_t SYNC_WITHIN_BYTES = 64 << 10;

// Tried last: anything behind an ID3v2 tag, a raw stream under its own name,
// or one that starts with a frame sync. An Ogg stream of an unknown codec is
// not MPEG whatever its name.
bool detect(const FormatProbe& p) {
    if (p.after_id3) return true;
    if (has(p.head, 0, "OggS") && p.head.size() > 27) return false;
    if (p.ext == ".mp3") return true;
    return p.head.size() >= 2 && std::uint8_t(p.head[0]) == 0xFF &&
           (std::uint8_t(p.head[1]) & 0xE0) == 0xE0 && std::uint8_t(p.head[1]) != 0xFF;
}

// ---------------------------------------------------------------- guard ----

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
bool is_safe(const TagFdStream& s) {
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

// ---------------------------------------------------------------- tags -----

// Numeric genre references ("13", "(13)", "RX", "CR") shown by name.
std::string render_genre(const std::string& value) {
    std::string v = value;
    if (v.size() >= 3 && v.front() == '(' && v.back() == ')') v = v.substr(1, v.size() - 2);
    if (v == "RX") return "Remix";
    if (v == "CR") return "Cover";
    if (!v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos) {
        const int n = std::stoi(v);
        const TagLib::String name = TagLib::ID3v1::genre(n);
        if (!name.isEmpty()) return utf8(name);
    }
    return value;
}

// The values of one text frame: from the ID3v2 tag, or from the ID3v1 tag
// when the ID3v2 tag lacks the frame. No value when neither has it.
std::optional<TextList> id3_values(TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1, const char* id) {
    if (v2) {
        const auto& map = v2->frameListMap();
        const auto it = map.find(id);
        if (it != map.end() && !it->second.isEmpty()) {
            TextList out;
            const TagLib::ID3v2::Frame* f = it->second.front();
            if (const auto* t = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                for (const auto& s : t->fieldList()) out.push_back(utf8(s));
            } else {
                out.push_back(utf8(f->toString()));
            }
            if (std::string_view(id) == "TCON")
                for (auto& g : out) g = render_genre(g);
            return out;
        }
    }
    if (v1) {
        const std::string_view key(id);
        std::string value;
        if (key == "TIT2")
            value = utf8(v1->title());
        else if (key == "TALB")
            value = utf8(v1->album());
        else if (key == "TPE1")
            value = utf8(v1->artist());
        else if (key == "TCON")
            value = v1->genreNumber() != 255 ? utf8(v1->genre()) : std::string();
        else if (key == "TRCK")
            value = v1->track() != 0 ? std::to_string(v1->track()) : std::string();
        if (!value.empty()) return TextList{value};
    }
    return std::nullopt;
}

std::string join_values(const TextList& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += " / ";
        out += values[i];
    }
    return out;
}

void read_tags(TagLib::File& file, const TagFdStream&, Song& rec) {
    auto* mf = dynamic_cast<TagLib::MPEG::File*>(&file);
    if (!mf) return;
    TagLib::ID3v2::Tag* v2 = mf->hasID3v2Tag() ? mf->ID3v2Tag() : nullptr;
    TagLib::ID3v1::Tag* v1 = mf->hasID3v1Tag() ? mf->ID3v1Tag() : nullptr;
    const std::pair<const char*, SongText> fields[] = {
        {"TIT2", &Song::title}, {"TALB", &Song::album}, {"TPE1", &Song::artist}, {"TCON", &Song::genre}};

    // Stage one, first values; any failure ends this stage only.
    try {
        if (v2 || v1) {
            [&] {
                for (const auto& [id, member] : fields) {
                    const auto values = id3_values(v2, v1, id);
                    if (!values) continue;
                    if (values->empty()) return;
                    member.set(rec, values->front());
                }
                const auto track = id3_values(v2, v1, "TRCK");
                if (track && !track->empty())
                    if (const auto n = parse_track_number(track->front())) rec.track_num = *n;
            }();
        }
    } catch (...) {
    }

    // Stage two, whole frame texts, when the album is still the default.
    if (rec.album != UNKNOWN_TEXT) return;
    const std::pair<const char*, SongText> raw_order[] = {
        {"TALB", &Song::album}, {"TIT2", &Song::title}, {"TPE1", &Song::artist}, {"TCON", &Song::genre}};
    for (const auto& [id, member] : raw_order)
        if (const auto values = id3_values(v2, v1, id)) member.set(rec, join_values(*values));
    if (const auto track = id3_values(v2, v1, "TRCK"))
        if (const auto n = parse_track_number(join_values(*track))) rec.track_num = *n;
}

std::optional<std::string> read_cover(TagLib::File& f) {
    auto& mf = static_cast<TagLib::MPEG::File&>(f);
    return first_attached_picture(mf.hasID3v2Tag() ? mf.ID3v2Tag() : nullptr);
}

// ---------------------------------------------------------------- playback -

// A plausible MPEG audio frame header at p[0..3].
bool frame_header(const unsigned char* p) {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 &&
           (p[2] & 0x0C) != 0x0C;
}

bool audio_starts(const TagFdStream& s, std::int64_t from) {
    const std::string head = s.read_at(from, SYNC_WITHIN_BYTES);
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    for (std::size_t i = 0; i + 4 <= head.size(); ++i)
        if (frame_header(p + i)) return true;
    return false;
}

}  // namespace

const AudioFormatInfo& mpeg_format() {
    static const AudioFormatInfo info{
        .name = "MPEG",
        .extensions = {".mp3"},
        .listed_extensions = {".mp3"},
        .detect = detect,
        .is_safe = is_safe,
        .open = taglib::open_with_frames<TagLib::MPEG::File>,
        .read_tags = read_tags,
        .read_cover = read_cover,
        .duration = taglib::stream_seconds,
        // Raw MPEG holds nothing but frames behind its tag, where a container
        // may hold large covers before its audio.
        .playback = {.demuxer = "mp3", .first_sound_within_bytes = 1 << 20, .audio_starts = audio_starts},
    };
    return info;
}

}  // namespace velmora
