// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio formats the program knows, the way a decoder plug-in list works:
// each format is one file of this folder (mpeg.cpp, flac.cpp, ...) that fills
// in one AudioFormatInfo: the file names it goes by, how its content is
// recognised, the guard that runs before TagLib, the TagLib opener, its tag,
// cover and duration readers and what the decoder needs to know of it. The
// scan's extensions, the tag reader, the cover reader and the decoder all go
// through this table, so a new format is one more file and its line in
// audio_formats.cpp.
//
// The walks the formats share are in this folder, named for what they walk:
// id3v2.h, flac_blocks.h, mp4_atoms.h, riff_chunks.h and ogg_packets.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TagLib {
class File;
class IOStream;
}  // namespace TagLib

namespace velmora {

class TagFdStream;
struct Song;

// What content detection sees: the first 64 bytes of the file, or of what
// follows a leading ID3v2 tag.
struct FormatProbe {
    const TagFdStream& stream;
    std::string head;
    bool after_id3 = false;
    std::string ext;  // the file name's last extension in lower case
};

// What the decoder needs to know of a format.
struct PlaybackRoute {
    // FFmpeg's demuxer. Formats that share one share their names too: an
    // ".ogg" file may hold any of the codecs that Ogg carries.
    std::string_view demuxer;
    // How far into the file (after a leading ID3v2 tag) the first sound must
    // begin; beyond it the file is taken for something else than audio.
    std::int64_t first_sound_within_bytes = 16 << 20;
    // For a stream without a signature: whether its frames begin soon after
    // `from`, checked before the demuxer is given the file. nullptr: the
    // content detection is enough.
    bool (*audio_starts)(const TagFdStream& stream, std::int64_t from) = nullptr;
    // The stream's declared duration ends the playback: an MP4 edit list
    // leaves out the encoder's padding, which FFmpeg itself would play.
    bool ends_at_stream_duration = false;
};

struct AudioFormatInfo {
    // What the format is called ("MPEG", "Ogg Vorbis"); a row is its own
    // identity, so a new format needs no other list.
    std::string_view name;
    // The names the format goes by: tags are read only from a file whose
    // extension is one of them and whose content is this format.
    std::vector<std::string_view> extensions;
    // Those of them that put a file into the library.
    std::vector<std::string_view> listed_extensions;
    bool (*detect)(const FormatProbe&);
    // False when TagLib must not open the file (guard_limits.h).
    bool (*is_safe)(const TagFdStream&);
    std::unique_ptr<TagLib::File> (*open)(TagLib::IOStream* stream, bool read_properties);
    // nullptr: the format's tags are not read (the record keeps its defaults).
    void (*read_tags)(TagLib::File& file, const TagFdStream& stream, Song& song);
    // The first embedded picture exactly as stored.
    std::optional<std::string> (*read_cover)(TagLib::File& file);
    // Seconds, from a file opened with its properties; 0 when unknown.
    double (*duration)(TagLib::File& file);
    PlaybackRoute playback;
};

// Every row, in the order content detection tries them.
const std::vector<const AudioFormatInfo*>& audio_formats();
// The row of this name, or nullptr.
const AudioFormatInfo* format_called(std::string_view name);
// The row whose names include this lower-case extension, or nullptr.
const AudioFormatInfo* format_named(std::string_view ext_lower);
// Every extension that puts a file into the library.
const std::vector<std::string_view>& listed_extensions();

// The first row whose detection accepts the file's content (`ext_lower` helps
// where content alone is not enough: raw MPEG, old QuickTime files), or
// nullptr.
const AudioFormatInfo* detect_format(const TagFdStream& stream, const std::string& ext_lower);
// The row's guard; false without a row.
bool is_safe_for_taglib(const TagFdStream& stream, const AudioFormatInfo* format);

}  // namespace velmora
