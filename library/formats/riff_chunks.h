// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chunks of a RIFF file (WAV, little-endian sizes) or an IFF one (AIFF,
// big-endian), walked from the first chunk after the form header.

namespace velmora {

class TagFdStream;

enum class ChunkSizes { LittleEndian, BigEndian };

// Both keep an ID3v2 tag in an "ID3 " chunk: false when one of them is not
// safe for TagLib, or when there are more than MAX_MP4_ATOMS chunks.
bool riff_id3_chunks_are_safe(const TagFdStream& stream, ChunkSizes sizes);

}  // namespace velmora
