// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The limits of the guards that run before TagLib sees a file. TagLib parses
// MP4 atoms and ID3v2 chapter frames recursively, so a crafted file with
// thousands of nested boxes overflows the stack; and it spends time and memory
// on every field, frame and atom. Each guard (in the file of its format, with
// the walks it shares in id3v2.h, flac_blocks.h, mp4_atoms.h, riff_chunks.h
// and ogg_packets.h) walks the same structures iteratively, in the order
// TagLib would, and refuses files beyond any real one. Public for the tests
// that build files just past them.
#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr int MAX_MP4_DEPTH = 64;
inline constexpr int MAX_ID3_CHAPTER_DEPTH = 32;
// TagLib spends microseconds per atom on each of the three reads of a file
// (tags, cover, duration); 500,000 atoms held one file for two seconds. RIFF
// chunks count against the same limit.
inline constexpr std::int64_t MAX_MP4_ATOMS = 100000;
inline constexpr std::int64_t MAX_ID3_FRAMES = 50000;  // 200,000 tiny frames took TagLib a second
inline constexpr std::size_t MAX_ID3_TAG_BYTES = 64u * 1024u * 1024u;
// Vorbis comments (FLAC, Ogg Vorbis, Opus, Ogg FLAC): millions of tiny
// fields cost TagLib seconds and hundreds of megabytes per read.
inline constexpr std::uint32_t MAX_VORBIS_FIELDS = 100000;
inline constexpr int MAX_OGG_PAGES = 100000;  // walked to find the comment's field count
inline constexpr std::size_t MAX_ID3_INFLATED_BYTES = 16u * 1024u * 1024u;
// Metadata blocks of a FLAC stream, native or in Ogg.
inline constexpr int MAX_FLAC_BLOCKS = 1024;

}  // namespace velmora
