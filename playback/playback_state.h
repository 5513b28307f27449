#pragma once
// The one playback state record of the application. The engine owns its
// meaning; other parts read it and write only their own fields (the seek bar
// `is_seeking` and `current_seek_position`, the volume bar
// `current_volume_val`, the shuffle and repeat buttons `is_shuffle` and
// `repeat_mode`, the play order `playback_mode`, the folder removal
// `current_file_path` through PlaybackEngine::clear_current_song).
#include <optional>
#include <string>

namespace velmora {

inline constexpr int REPEAT_OFF = 0;
inline constexpr int REPEAT_ALL = 1;
inline constexpr int REPEAT_ONE = 2;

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
    int repeat_mode = REPEAT_OFF;
    PlaybackMode playback_mode = PlaybackMode::LIST;
};

}  // namespace velmora
