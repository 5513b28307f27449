// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one playback state record of the application. The engine owns it and
// every change goes through the engine's commands (the seek bar, the volume
// bar, the shuffle and repeat buttons and the folder removal call them); only
// the play order writes `playback_mode` itself. Everyone else reads.
#include <optional>
#include <string>

namespace velmora {

// The values are the ones the repeat button cycles through.
enum class RepeatMode { OFF = 0, ALL = 1, ONE = 2 };

// off -> all -> one -> off, as the repeat button steps.
constexpr RepeatMode next_repeat_mode(RepeatMode m) {
    return static_cast<RepeatMode>((static_cast<int>(m) + 1) % 3);
}

// Which play order next and previous follow.
enum class PlaybackMode { LIST, ALBUM };

struct PlaybackState {
    // The file last started; stays set after its stream ends or fails.
    std::optional<std::string> current_file_path;
    bool is_paused = false;
    // A stream was started or seen playing and its end is not handled yet.
    bool was_playing = false;
    // The left button is held down on the seek bar.
    bool is_seeking = false;
    // Clock reading (seconds) since which the stream has played uninterrupted.
    double song_start_time = 0;
    // Stream position (seconds) at song_start_time.
    double pause_offset = 0;
    // Seconds; 0 when no duration is known.
    double current_song_length = 0;
    // Seconds shown on the seek bar.
    double current_seek_position = 0.0;
    // Percent 0..100 as stored in the settings.
    double current_volume_val = 20;
    bool is_shuffle = false;
    RepeatMode repeat_mode = RepeatMode::OFF;
    PlaybackMode playback_mode = PlaybackMode::LIST;
};

}  // namespace velmora
