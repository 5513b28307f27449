// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the keys of the window and the MPRIS service may do to the player:
// each command goes to the very PlaybackCommands a control of the window
// sends (the play button, next, previous, a release on the seek bar, a press
// on the volume bar, the shuffle and repeat buttons), so a remote command
// changes the same state, prints the same lines and saves the same settings.
#include <cstddef>
#include <optional>
#include <string>

#include "nowplaying/now_playing_data.h"
#include "playback/playback_commands.h"
#include "playback/playback_state.h"

namespace velmora {

struct RemoteState {
    std::optional<std::string> current_file_path;
    // What the play button shows: the stream is busy and not paused.
    bool is_playing = false;
    bool is_paused = false;
    double position = 0;  // seconds, as the seek bar shows it
    double length = 0;    // seconds; 0 when unknown (no seeking then)
    double volume = 0;    // percent, as stored (may exceed 100)
    bool is_shuffle = false;
    RepeatMode repeat_mode = RepeatMode::OFF;
    std::optional<NowPlayingInfo> song_info;
    std::optional<std::string> cover;  // embedded cover bytes of the song
    std::size_t library_size = 0;      // songs in the library
    // A start asked for has not run yet: the path is the new song's, the
    // rest still the old one's.
    bool start_pending = false;
};

// What a remote command reads of the player, afresh at every command.
class RemoteStateSource {
public:
    virtual ~RemoteStateSource() = default;
    virtual RemoteState remote_state() const = 0;
};

// The window's own part of the commands.
class RemoteWindow {
public:
    virtual ~RemoteWindow() = default;
    // A double click on the selected row of the list, if the list shows one.
    virtual void play_selected_row() = 0;
    virtual void raise_window() = 0;
    // The window's close button.
    virtual void close_window() = 0;
};

// The commands of a media player.
class RemoteControl {
public:
    // Every part must outlive the control.
    RemoteControl(PlaybackCommands& playback, const RemoteStateSource& status, RemoteWindow& window)
        : playback_(playback), status_(status), window_(window) {}

    RemoteState state() const { return status_.remote_state(); }
    bool can_seek() const;

    void play_pause();
    // Play only when not playing, pause only when playing.
    void play();
    void pause();
    // Pause and go back to the start of the song: a later play starts it over.
    void stop();
    void next();
    void previous();
    // Returns whether a seek happened. Offsets run to 0 or to the song's end
    // at most, as a release beyond either end of the seek bar does.
    bool seek_by(double seconds);
    bool set_position(double seconds);
    // A fraction 0.0..1.0 (clamped) for the volume bar's percent.
    void set_volume(double fraction);
    void set_shuffle(bool on);
    void set_repeat_mode(RepeatMode mode);
    void play_selected_row();
    void raise_window();
    void close_window();

private:
    PlaybackCommands& playback_;
    const RemoteStateSource& status_;
    RemoteWindow& window_;
};

}  // namespace velmora
