// SPDX-License-Identifier: GPL-3.0-or-later
// The Ogg family: Vorbis, Opus and FLAC in Ogg pages. The first packet names
// the codec; each codec is a format of its own for TagLib, while their names
// and FFmpeg's demuxer are shared (an ".ogg" file may hold any of them).
// Covers are METADATA_BLOCK_PICTURE fields of the Vorbis comment.
#include <taglib/flacfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <optional>
#include <string>

#include "library/formats/audio_formats.h"
#include "library/formats/byte_order.h"
#include "library/formats/guard_limits.h"
#include "library/formats/ogg_packets.h"
#include "library/formats/tag_fd_stream.h"
#include "library/formats/taglib_file.h"

namespace velmora {

namespace {

using bytes::has;

// The first packet of an Ogg stream, which names its codec.
std::string first_packet(const FormatProbe& p) {
    if (p.after_id3 || !has(p.head, 0, "OggS") || p.head.size() <= 27) return {};
    return p.stream.read_at(27 + std::int64_t(std::uint8_t(p.head[26])), 8);
}

bool is_vorbis(const FormatProbe& p) { return has(first_packet(p), 0, "\x01vorbis"); }
bool is_opus(const FormatProbe& p) { return has(first_packet(p), 0, "OpusHead"); }
bool is_flac(const FormatProbe& p) {
    return has(first_packet(p), 0,
               "\x7f"
               "FLAC");
}

// The comment is the second packet, after its codec's own magic.
bool vorbis_is_safe(const TagFdStream& s) { return ogg_comment_packet_is_safe(s, 1, 7); }  // "\x03vorbis"
bool opus_is_safe(const TagFdStream& s) { return ogg_comment_packet_is_safe(s, 1, 8); }    // "OpusTags"

// Ogg FLAC: metadata blocks follow the mapping header, one per packet.
bool flac_is_safe(const TagFdStream& s) {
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

std::optional<std::string> first_picture(TagLib::Ogg::XiphComment* c) {
    if (!c) return std::nullopt;
    const auto pics = c->pictureList();
    if (pics.isEmpty()) return std::nullopt;
    return taglib::bytes_of(pics.front()->data());
}

template <class F>
std::optional<std::string> read_cover(TagLib::File& f) {
    return first_picture(static_cast<F&>(f).tag());
}

}  // namespace

// Tags are not read from any of them: only the title from the file name.
const AudioFormatInfo& ogg_vorbis_format() {
    using F = TagLib::Ogg::Vorbis::File;
    static const AudioFormatInfo info{
        .name = "Ogg Vorbis",
        .extensions = {".ogg"},
        .listed_extensions = {".ogg"},
        .detect = is_vorbis,
        .is_safe = vorbis_is_safe,
        .open = taglib::open_plain<F>,
        .read_tags = nullptr,
        .read_cover = read_cover<F>,
        .duration = taglib::stream_seconds,
        .playback = {.demuxer = "ogg"},
    };
    return info;
}

// Opus and FLAC in Ogg go by the Vorbis names.
const AudioFormatInfo& ogg_opus_format() {
    using F = TagLib::Ogg::Opus::File;
    static const AudioFormatInfo info{
        .name = "Ogg Opus",
        .extensions = {},
        .listed_extensions = {},
        .detect = is_opus,
        .is_safe = opus_is_safe,
        .open = taglib::open_plain<F>,
        .read_tags = nullptr,
        .read_cover = read_cover<F>,
        .duration = taglib::stream_seconds,
        .playback = {.demuxer = "ogg"},
    };
    return info;
}

const AudioFormatInfo& ogg_flac_format() {
    using F = TagLib::Ogg::FLAC::File;
    static const AudioFormatInfo info{
        .name = "Ogg FLAC",
        .extensions = {},
        .listed_extensions = {},
        .detect = is_flac,
        .is_safe = flac_is_safe,
        .open = taglib::open_plain<F>,
        .read_tags = nullptr,
        .read_cover = read_cover<F>,
        .duration = taglib::sample_count_seconds<TagLib::FLAC::Properties>,
        .playback = {.demuxer = "ogg"},
    };
    return info;
}

}  // namespace velmora
