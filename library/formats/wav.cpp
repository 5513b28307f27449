// SPDX-License-Identifier: GPL-3.0-or-later
// WAV (".wav"): a RIFF form of little-endian chunks. Its tags are not read;
// its cover is an APIC frame of the ID3v2 tag in an "ID3 " chunk.
#include <taglib/wavfile.h>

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
    return !p.after_id3 && bytes::has(p.head, 0, "RIFF") && bytes::has(p.head, 8, "WAVE");
}

bool is_safe(const TagFdStream& s) { return riff_id3_chunks_are_safe(s, ChunkSizes::LittleEndian); }

std::optional<std::string> read_cover(TagLib::File& f) {
    auto& wf = static_cast<TagLib::RIFF::WAV::File&>(f);
    return first_attached_picture(wf.hasID3v2Tag() ? wf.ID3v2Tag() : nullptr);
}

}  // namespace

const AudioFormatInfo& wav_format() {
    static const AudioFormatInfo info{
        .name = "WAV",
        .extensions = {".wav"},
        .listed_extensions = {".wav"},
        .detect = detect,
        .is_safe = is_safe,
        .open = taglib::open_plain<TagLib::RIFF::WAV::File>,
        .read_tags = nullptr,
        .read_cover = read_cover,
        .duration = taglib::sample_count_seconds<TagLib::RIFF::WAV::Properties>,
        .playback = {.demuxer = "wav"},
    };
    return info;
}

}  // namespace velmora
