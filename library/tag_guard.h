// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Format detection and the pre-parse guard that runs before TagLib sees a file.
// TagLib parses MP4 atoms and ID3v2 chapter frames recursively, so a crafted
// file with thousands of nested boxes overflows the stack. The guard walks the
// same structures iteratively, in the order TagLib would, and refuses files
// whose nesting, frame count or decompressed size is beyond any real file.
#include <cstdint>
#include <string>

namespace velmora {

class TagFdStream;

// The guard of each format (the format table's is_safe): false when TagLib
// must not open the file. detect_audio_format and is_safe_for_taglib are in
// audio_formats.h, which points to these; this file knows no format table.
bool mpeg_guard(const TagFdStream& stream);
bool flac_guard(const TagFdStream& stream);
bool mp4_guard(const TagFdStream& stream);
bool wav_guard(const TagFdStream& stream);
bool aiff_guard(const TagFdStream& stream);
bool ogg_vorbis_guard(const TagFdStream& stream);
bool ogg_opus_guard(const TagFdStream& stream);
bool ogg_flac_guard(const TagFdStream& stream);

// Limits, public for the tests that build files just past them.
inline constexpr int MAX_MP4_DEPTH = 64;
inline constexpr int MAX_ID3_CHAPTER_DEPTH = 32;
// TagLib spends microseconds per atom on each of the three reads of a file
// (tags, cover, duration); 500,000 atoms held one file for two seconds.
inline constexpr std::int64_t MAX_MP4_ATOMS = 100000;
inline constexpr std::int64_t MAX_ID3_FRAMES = 50000;  // 200,000 tiny frames took TagLib a second
inline constexpr std::size_t MAX_ID3_TAG_BYTES = 64u * 1024u * 1024u;
// Vorbis comments (FLAC, Ogg Vorbis, Opus, Ogg FLAC): millions of tiny
// fields cost TagLib seconds and hundreds of megabytes per read.
inline constexpr std::uint32_t MAX_VORBIS_FIELDS = 100000;
inline constexpr int MAX_OGG_PAGES = 100000;  // walked to find the comment's field count
inline constexpr std::size_t MAX_ID3_INFLATED_BYTES = 16u * 1024u * 1024u;

}  // namespace velmora
