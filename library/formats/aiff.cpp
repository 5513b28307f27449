// SPDX-License-Identifier: GPL-3.0-or-later
// AIFF and AIFF-C: an IFF form of big-endian chunks, recognised by content
// only (no file name puts one into the library). Its cover is an APIC frame
// of the ID3v2 tag in an "ID3 " chunk.
#include <taglib/aifffile.h>

#include <optional>
#include <string>

#include "library/formats/audio_formats.h"
#include "library/formats/byte_order.h"
#include "library/formats/id3v2.h"
#include "library/formats/riff_chunks.h"
#include "library/formats/taglib_file.h"

namespace velmora {

namespace {

bool detect(const FormatProbe& p) {
    return !p.after_id3 && bytes::has(p.head, 0, "FORM") &&
           (bytes::has(p.head, 8, "AIFF") || bytes::has(p.head, 8, "AIFC"));
}

bool is_safe(const TagFdStream& s) { return riff_id3_chunks_are_safe(s, ChunkSizes::BigEndian); }

std::optional<std::string> read_cover(TagLib::File& f) {
    auto& af = static_cast<TagLib::RIFF::AIFF::File&>(f);
    return first_attached_picture(af.hasID3v2Tag() ? af.tag() : nullptr);
}

}  // namespace

const AudioFormatInfo& aiff_format() {
    static const AudioFormatInfo info{
        .name = "AIFF",
        .extensions = {},
        .listed_extensions = {},
        .detect = detect,
        .is_safe = is_safe,
        .open = taglib::open_plain<TagLib::RIFF::AIFF::File>,
        .read_tags = nullptr,
        .read_cover = read_cover,
        .duration = taglib::sample_count_seconds<TagLib::RIFF::AIFF::Properties>,
        .playback = {.demuxer = "aiff"},
    };
    return info;
}

}  // namespace velmora
