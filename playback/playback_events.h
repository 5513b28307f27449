// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place to follow playback from: the engine tells every subscribed
// PlaybackListener, in the order of subscription, what it has just done.
// The window's own displays (list selection, side jacket, mini card, seek
// bar, transport buttons, volume bar) and the playing cover's holder
// subscribe like any later add-on.
//
// Events are told on the user-interface thread, from inside the engine's
// command, so a listener sees the state as the engine left it at that step.
// A listener must not throw (the methods are noexcept) and should not call
// back into the engine's commands from inside an event.
#include <string>

#include "playback/playback_state.h"
#include "song/song.h"

namespace velmora {

// What the play button shows: PLAYING while the stream is busy and not
// paused, PAUSED while the user has paused it, STOPPED otherwise (ended,
// failed, nothing loaded).
enum class PlayState { STOPPED, PLAYING, PAUSED };

// A song start, told before the mixer is touched: the list, the jacket and
// the card show the new song even when it then fails to play. Its cover
// comes later, from the cover service (covers/now_playing_cover.h).
struct SongStart {
    std::string path;
    // Title, album, artist and genre as handed in or looked up in the
    // library; all-empty for a file the library does not hold ("Unknown").
    Song info;
    // Seconds; 0 when no duration could be read.
    double length = 0;
};

// Why the shown position moved.
enum class PositionChange {
    SONG_START,  // 0 at a start
    PLAYING,     // a poll run while the song plays
    SEEK,        // a successful seek (also while paused)
    CLEARED,     // all folders removed: no song any more
};

struct PlaybackPosition {
    double seconds = 0;
    double length = 0;
    bool has_song = false;  // current_file_path is set
    PositionChange change = PositionChange::PLAYING;
};

class PlaybackListener {
public:
    virtual ~PlaybackListener() = default;

    // A start of a song, before the stream is loaded.
    virtual void on_song_started(const SongStart&) noexcept {}
    // After every successful start and after every play/pause press, also
    // when the press changes nothing (so the icons can follow the mixer).
    virtual void on_play_state(PlayState) noexcept {}
    // The stream stopped without a start or a press: all folders were
    // removed, or a song ended and nothing was started after it. The window's
    // play button does not follow this (it keeps its look until the next
    // start or press).
    virtual void on_stream_stopped() noexcept {}
    // The shown position: at a start, at each poll while playing, after a
    // seek, and when the song is cleared.
    virtual void on_position_changed(const PlaybackPosition&) noexcept {}
    // The volume in whole percent, also when the mixer refused it.
    virtual void on_volume_changed(int) noexcept {}
    // Right after on_volume_changed when the mixer took the volume: the one
    // worth keeping in the settings.
    virtual void on_volume_applied(int) noexcept {}
    virtual void on_shuffle_changed(bool) noexcept {}
    virtual void on_repeat_changed(RepeatMode) noexcept {}
};

}  // namespace velmora
