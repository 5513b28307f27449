// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-format tag and cover readers that the format table points to
// (defined in audio_metadata.cpp). Each gets a file TagLib opened as its format.
#include <optional>
#include <string>

namespace TagLib {
class File;
}

namespace velmora {

class TagFdStream;
struct TagRecord;

void read_mp3_tags(TagLib::File& file, const TagFdStream& stream, TagRecord& record);
void read_flac_tags(TagLib::File& file, const TagFdStream& stream, TagRecord& record);
void read_mp4_tags(TagLib::File& file, const TagFdStream& stream, TagRecord& record);

std::optional<std::string> mpeg_cover(TagLib::File& file);
std::optional<std::string> flac_cover(TagLib::File& file);
std::optional<std::string> mp4_cover(TagLib::File& file);
std::optional<std::string> ogg_vorbis_cover(TagLib::File& file);
std::optional<std::string> ogg_opus_cover(TagLib::File& file);
std::optional<std::string> ogg_flac_cover(TagLib::File& file);
std::optional<std::string> wav_cover(TagLib::File& file);
std::optional<std::string> aiff_cover(TagLib::File& file);

}  // namespace velmora
