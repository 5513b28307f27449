// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/playback.h"

namespace velmora {

// Joins engine and play order through this object; the engine gets *this before order_ exists, so
// its constructor may only store the reference.
Playback::Playback(PlaybackState& state, Mixer& mixer, const Clock& clock, const SongLibrary& library,
                   const SongFiles& files, Scheduler& timers, const ShownSongs& shown,
                   const KakasiConverter* kakasi, std::ostream& out)
    : shown_(shown),
      engine_(state, mixer, clock, library, files, *this, timers, out),
      order_(state, shown, kakasi, *this) {}

}  // namespace velmora
