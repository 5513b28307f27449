// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The packets of an Ogg stream, read through its pages without TagLib.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class TagFdStream;

// Up to `len` bytes at `offset` inside packet `index` of the stream, read
// through the pages. `too_many` is set when the walk passes MAX_OGG_PAGES.
std::string ogg_packet_bytes(const TagFdStream& stream, int index, std::uint64_t offset, std::size_t len,
                             bool& too_many);

// The field count of the Vorbis comment in packet `index`, whose vendor
// length sits at `vendor_at`: false beyond MAX_VORBIS_FIELDS, or when the
// pages run past MAX_OGG_PAGES on the way.
bool ogg_comment_packet_is_safe(const TagFdStream& stream, int index, std::size_t vendor_at);

}  // namespace velmora
