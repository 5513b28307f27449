// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio formats the program knows, one row each, the way a decoder
// plug-in list works: the file names it goes by, how its content is
// recognised, the guard that runs before TagLib, the TagLib opener, its tag
// and cover readers and how the mixer plays it. The scan's extensions, the
// tag reader, the cover reader and the mixer all dispatch through this table,
// so a new format is one more row (and its functions).
//
// The two container walks every reader shares (the ID3v2 tag header and the
// FLAC metadata blocks) are in container_walks.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/container_walks.h"

namespace TagLib {
class File;
class IOStream;
}  // namespace TagLib

namespace velmora {

class TagFdStream;
struct TagRecord;

enum class AudioFormat { Unknown, Mpeg, Flac, Mp4, OggVorbis, OggOpus, OggFlac, Wav, Aiff };

// How the mixer gets a file's sound.
enum class PlaybackRoute {
    Mixer,  // the mixer decodes the file itself
    // Our own decoder hands the mixer PCM: the mixer cannot decode AAC or
    // ALAC, and its WAV reader seeks only to whole seconds; ours restarts at
    // the exact sample.
    DecodedStream,
    MixerOpus,  // the mixer's Opus decoder: by its name alone the mixer takes any .ogg for Vorbis
};

// What content detection sees: the first 64 bytes of the file, or of what
// follows a leading ID3v2 tag.
struct FormatProbe {
    const TagFdStream& stream;
    std::string head;
    bool after_id3 = false;
    std::string ext;  // the file name's last extension in lower case
};

struct AudioFormatInfo {
    AudioFormat format;
    // The names the format goes by: tags are read only from a file whose
    // extension is one of them and whose content is this format.
    std::vector<std::string_view> extensions;
    // Those of them that put a file into the library.
    std::vector<std::string_view> listed_extensions;
    bool (*detect)(const FormatProbe&);
    // False when TagLib must not open the file (see tag_guard.h).
    bool (*is_safe)(const TagFdStream&);
    std::unique_ptr<TagLib::File> (*open)(TagLib::IOStream* stream, bool read_properties);
    // nullptr: the format's tags are not read (the record keeps its defaults).
    void (*read_tags)(TagLib::File& file, const TagFdStream& stream, TagRecord& record);
    std::optional<std::string> (*read_cover)(TagLib::File& file);
    PlaybackRoute route;
};

// Every row, in the order content detection tries them.
const std::vector<AudioFormatInfo>& audio_formats();
// The row of a format; nullptr for Unknown.
const AudioFormatInfo* format_info(AudioFormat format);
// The row whose names include this lower-case extension, or nullptr.
const AudioFormatInfo* format_named(std::string_view ext_lower);
// Every extension that puts a file into the library.
const std::vector<std::string_view>& listed_extensions();

// The first row whose detection accepts the file's content (`ext_lower` helps
// where content alone is not enough: raw MPEG, old QuickTime files).
AudioFormat detect_audio_format(const TagFdStream& stream, const std::string& ext_lower);
// The row's guard; false for Unknown.
bool is_safe_for_taglib(const TagFdStream& stream, AudioFormat format);
// The route of the format the path's extension names (Mixer when none does);
// for a file the mixer decodes, the route of the format its content is, so
// that Opus in an .ogg file plays as Opus.
PlaybackRoute playback_route(const std::string& path);

}  // namespace velmora
