// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/audio_formats.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <filesystem>

#include "library/format_readers.h"
#include "library/path_utils.h"
#include "library/tag_fd_stream.h"
#include "library/tag_guard.h"

namespace velmora {

namespace {

// The length test comes first because compare throws when the offset lies beyond the end. A head
// that is too short simply does not match.
bool has(std::string_view s, std::size_t at, std::string_view magic) {
    return at + magic.size() <= s.size() && s.compare(at, magic.size(), magic) == 0;
}

constexpr auto READ_STYLE = TagLib::AudioProperties::Average;

// TagLib's constructors for formats that may carry ID3v2 frames, and the rest.
template <class F>
std::unique_ptr<TagLib::File> open_with_frames(TagLib::IOStream* s, bool read_properties) {
    return std::make_unique<F>(s, TagLib::ID3v2::FrameFactory::instance(), read_properties, READ_STYLE);
}
// Has the same signature as open_with_frames, so the format table can hold either one in its
// opener column.
template <class F>
std::unique_ptr<TagLib::File> open_plain(TagLib::IOStream* s, bool read_properties) {
    return std::make_unique<F>(s, read_properties, READ_STYLE);
}

// ---------------------------------------------------------------- detection

// The first packet of an Ogg stream, which names its codec.
std::string ogg_first_packet(const FormatProbe& p) {
    if (p.after_id3 || !has(p.head, 0, "OggS") || p.head.size() <= 27) return {};
    // An Ogg page header has 27 fixed bytes, the last of which counts the segment sizes that
    // follow, so with one segment the packet starts at 28. The count is read as unsigned, or
    // values above 127 could turn negative. Eight bytes are enough for the longest name compared,
    // OpusHead.
    return p.stream.read_at(27 + std::int64_t(std::uint8_t(p.head[26])), 8);
}

// Does not look at after_id3, unlike the other container checks: a FLAC stream behind an ID3v2 tag
// is still FLAC.
bool is_flac(const FormatProbe& p) { return has(p.head, 0, "fLaC"); }
bool is_ogg_vorbis(const FormatProbe& p) { return has(ogg_first_packet(p), 0, "\x01vorbis"); }
bool is_ogg_opus(const FormatProbe& p) { return has(ogg_first_packet(p), 0, "OpusHead"); }
bool is_ogg_flac(const FormatProbe& p) {
    // The literal is split because the F would otherwise be read as one more hex digit of the
    // escape.
    return has(ogg_first_packet(p), 0,
               "\x7f"
               "FLAC");
}

// Bytes 4 to 7 hold the chunk size, so they are skipped.
bool is_wav(const FormatProbe& p) { return !p.after_id3 && has(p.head, 0, "RIFF") && has(p.head, 8, "WAVE"); }

bool is_aiff(const FormatProbe& p) {
    return !p.after_id3 && has(p.head, 0, "FORM") && (has(p.head, 8, "AIFF") || has(p.head, 8, "AIFC"));
}

bool is_mp4(const FormatProbe& p) {
    if (p.after_id3) return false;
    if (has(p.head, 4, "ftyp")) return true;
    // Old QuickTime-style files may begin with another top-level atom.
    const auto* info = format_info(AudioFormat::Mp4);
    // These atom names are weaker evidence than ftyp, so the file must also be named .m4a or .mp4.
    // The pointer is not null because the table has an Mp4 row.
    if (std::find(info->extensions.begin(), info->extensions.end(), p.ext) == info->extensions.end())
        return false;
    for (const char* atom : {"moov", "mdat", "free", "wide", "skip"})
        if (has(p.head, 4, atom)) return true;
    return false;
}

// Tried last: anything behind an ID3v2 tag, a raw stream under its own name,
// or one that starts with a frame sync. An Ogg stream of an unknown codec is
// not MPEG whatever its name.
bool is_mpeg(const FormatProbe& p) {
    if (p.after_id3) return true;
    if (has(p.head, 0, "OggS") && p.head.size() > 27) return false;
    if (p.ext == ".mp3") return true;
    // A frame sync is eleven set bits: 0xFF and then the top three bits of the next byte. FF FB
    // passes; FF FF is refused, so a run of 0xFF filler is not taken for a frame.
    return p.head.size() >= 2 && std::uint8_t(p.head[0]) == 0xFF &&
           (std::uint8_t(p.head[1]) & 0xE0) == 0xE0 && std::uint8_t(p.head[1]) != 0xFF;
}

}  // namespace

// The row order is the order of detection: Mpeg must stay last, since it accepts anything behind
// an ID3v2 tag and would take tagged FLAC files too. Rows without names are found by content
// alone. The table is built once and not changed, so pointers to its rows stay valid.
const std::vector<AudioFormatInfo>& audio_formats() {
    using F = AudioFormat;
    using R = PlaybackRoute;
    // clang-format off
    static const std::vector<AudioFormatInfo> table = {
        // format, names, listed names, content, guard, TagLib opener, tags, cover, playback
        {F::Flac, {".flac"}, {".flac"}, is_flac, flac_guard,
         open_with_frames<TagLib::FLAC::File>, read_flac_tags, flac_cover, R::Mixer},
        {F::OggVorbis, {".ogg"}, {".ogg"}, is_ogg_vorbis, ogg_vorbis_guard,
         open_plain<TagLib::Ogg::Vorbis::File>, nullptr, ogg_vorbis_cover, R::Mixer},
        {F::OggOpus, {}, {}, is_ogg_opus, ogg_opus_guard,
         open_plain<TagLib::Ogg::Opus::File>, nullptr, ogg_opus_cover, R::MixerOpus},
        {F::OggFlac, {}, {}, is_ogg_flac, ogg_flac_guard,
         open_plain<TagLib::Ogg::FLAC::File>, nullptr, ogg_flac_cover, R::Mixer},
        {F::Wav, {".wav"}, {".wav"}, is_wav, wav_guard,
         open_plain<TagLib::RIFF::WAV::File>, nullptr, wav_cover, R::DecodedStream},
        {F::Aiff, {}, {}, is_aiff, aiff_guard,
         open_plain<TagLib::RIFF::AIFF::File>, nullptr, aiff_cover, R::Mixer},
        {F::Mp4, {".m4a", ".mp4"}, {".m4a"}, is_mp4, mp4_guard,
         open_plain<TagLib::MP4::File>, read_mp4_tags, mp4_cover, R::DecodedStream},
        {F::Mpeg, {".mp3"}, {".mp3"}, is_mpeg, mpeg_guard,
         open_with_frames<TagLib::MPEG::File>, read_mp3_tags, mpeg_cover, R::Mixer},
    };
    // clang-format on
    return table;
}

// Returns null for a format without a row, which includes Unknown.
const AudioFormatInfo* format_info(AudioFormat format) {
    for (const auto& f : audio_formats())
        if (f.format == format) return &f;
    return nullptr;
}

// Expects the dot and lower case, as in ".mp3"; matching is exact. It searches all names of a
// format, so ".mp4" is found although only ".m4a" is listed.
const AudioFormatInfo* format_named(std::string_view ext_lower) {
    for (const auto& f : audio_formats())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext_lower) != f.extensions.end()) return &f;
    return nullptr;
}

// Collected once from the table in row order: .flac, .ogg, .wav, .m4a, .mp3.
const std::vector<std::string_view>& listed_extensions() {
    static const std::vector<std::string_view> out = [] {
        std::vector<std::string_view> v;
        for (const auto& f : audio_formats())
            v.insert(v.end(), f.listed_extensions.begin(), f.listed_extensions.end());
        return v;
    }();
    return out;
}

AudioFormat detect_audio_format(const TagFdStream& s, const std::string& ext_lower) {
    FormatProbe probe{s, s.read_at(0, 64), false, ext_lower};
    if (const auto id3 = parse_id3v2_header(probe.head)) {
        // The probe moves on to what follows the tag: for a tag of 1000 bytes in total, the head
        // becomes bytes 1000 to 1063. The flag tells the detectors that this is no longer the
        // start of the file.
        probe.head = s.read_at(id3->total_size(), 64);
        probe.after_id3 = true;
    }
    for (const auto& f : audio_formats())
        if (f.detect(probe)) return f.format;
    return AudioFormat::Unknown;
}

bool is_safe_for_taglib(const TagFdStream& s, AudioFormat format) {
    const AudioFormatInfo* f = format_info(format);
    // A format without a row has no guard to ask, so the answer is no.
    return f && f->is_safe(s);
}

PlaybackRoute playback_route(const std::string& path) {
    const std::string ext = last_extension_lower(std::filesystem::path(path).filename().string());
    const AudioFormatInfo* named = format_named(ext);
    const PlaybackRoute route = named ? named->route : PlaybackRoute::Mixer;
    // A name that already leads away from the mixer settles the route without opening the file.
    // Mixer names and unknown names are checked by content, so an .ogg file holding Opus goes to
    // MixerOpus.
    if (route != PlaybackRoute::Mixer) return route;
    const auto stream = TagFdStream::open(path);
    // A file that cannot be opened keeps the route of its name, which at this point is the mixer.
    if (!stream) return route;
    const AudioFormatInfo* content = format_info(detect_audio_format(*stream, ext));
    return content ? content->route : route;
}

}  // namespace velmora
