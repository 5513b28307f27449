// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The metadata blocks of a native FLAC stream, walked by the FLAC guard and
// its tag reader alike.
#include <cstdint>
#include <functional>

namespace velmora {

class TagFdStream;

struct FlacBlock {
    int type = 0;
    bool last = false;
    std::int64_t body = 0;    // file offset of the block's data
    std::int64_t length = 0;  // its length as declared
};
enum class FlacWalk { NotFlac, Ended, TooManyBlocks };
// The metadata blocks of a native FLAC file ("fLaC", behind an ID3v2 tag if
// any), in order, until `visit` returns false, the last block, the end of the
// data or MAX_FLAC_BLOCKS blocks (guard_limits.h).
FlacWalk walk_flac_blocks(const TagFdStream& stream, const std::function<bool(const FlacBlock&)>& visit);

}  // namespace velmora
