// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the rest of the program may ask of playback. The seek bar, the
// transport buttons, the volume bar and the remote control (behind the
// window's keys, MPRIS and the single-instance channel) hold a
// PlaybackCommands&; the songs picked in the list and the album grid go
// through SongPicks. What happened comes back through PlaybackListener
// (playback_events.h). Playback (playback.h) answers both.
#include <string>

#include "library/song_fields.h"
#include "playback/playback_state.h"

namespace velmora {

class PlaybackCommands {
public:
    virtual ~PlaybackCommands() = default;
    virtual void toggle_play_pause() = 0;
    virtual void play_next() = 0;
    virtual void play_previous() = 0;
    // The seek bar's drag: while seeking the poll leaves the bar alone.
    virtual void set_seeking(bool on) = 0;
    virtual void set_seek_position(double seconds) = 0;
    virtual void seek_to(double seconds) = 0;
    // False when the mixer refused it (the bar still shows it; nothing is saved).
    virtual bool set_volume(int percent) = 0;
    virtual void set_shuffle(bool on) = 0;
    virtual void set_repeat_mode(RepeatMode mode) = 0;
};

// Songs chosen in the views: a row of the list, an album of the grid.
class SongPicks {
public:
    virtual ~SongPicks() = default;
    virtual void play_row(const RowValues& row) = 0;
    virtual void play_album(const std::string& album) = 0;
};

}  // namespace velmora
