// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/audio_formats.h"

#include <algorithm>

#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {

// Each in the file of its name.
const AudioFormatInfo& flac_format();
const AudioFormatInfo& ogg_vorbis_format();
const AudioFormatInfo& ogg_opus_format();
const AudioFormatInfo& ogg_flac_format();
const AudioFormatInfo& wav_format();
const AudioFormatInfo& aiff_format();
const AudioFormatInfo& mp4_format();
const AudioFormatInfo& mpeg_format();

const std::vector<const AudioFormatInfo*>& audio_formats() {
    // In the order content detection tries them, each with what it looks for.
    static const std::vector<const AudioFormatInfo*> table = {
        &flac_format(),        // "fLaC"
        &ogg_vorbis_format(),  // "OggS", a Vorbis first packet
        &ogg_opus_format(),    // "OggS", an Opus first packet
        &ogg_flac_format(),    // "OggS", a FLAC first packet
        &wav_format(),         // "RIFF" ... "WAVE"
        &aiff_format(),        // "FORM" ... "AIFF" or "AIFC"
        &mp4_format(),         // an "ftyp" atom
        &mpeg_format(),        // last: anything behind an ID3v2 tag
    };
    return table;
}

const AudioFormatInfo* format_called(std::string_view name) {
    for (const auto* f : audio_formats())
        if (f->name == name) return f;
    return nullptr;
}

const AudioFormatInfo* format_named(std::string_view ext_lower) {
    for (const auto* f : audio_formats())
        if (std::find(f->extensions.begin(), f->extensions.end(), ext_lower) != f->extensions.end()) return f;
    return nullptr;
}

const std::vector<std::string_view>& listed_extensions() {
    static const std::vector<std::string_view> out = [] {
        std::vector<std::string_view> v;
        for (const auto* f : audio_formats())
            v.insert(v.end(), f->listed_extensions.begin(), f->listed_extensions.end());
        return v;
    }();
    return out;
}

const AudioFormatInfo* detect_format(const TagFdStream& s, const std::string& ext_lower) {
    FormatProbe probe{s, s.read_at(0, 64), false, ext_lower};
    if (const auto id3 = parse_id3v2_header(probe.head)) {
        probe.head = s.read_at(id3->total_size(), 64);
        probe.after_id3 = true;
    }
    for (const auto* f : audio_formats())
        if (f->detect(probe)) return f;
    return nullptr;
}

bool is_safe_for_taglib(const TagFdStream& s, const AudioFormatInfo* format) {
    return format && format->is_safe(s);
}

}  // namespace velmora
