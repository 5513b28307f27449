// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The atom tree of an MP4 file, walked the way TagLib reads it.

namespace velmora {

class TagFdStream;

// False when the atoms nest deeper than MAX_MP4_DEPTH or number more than
// MAX_MP4_ATOMS (guard_limits.h) on TagLib's path through them.
bool mp4_atoms_are_safe(const TagFdStream& stream);

}  // namespace velmora
