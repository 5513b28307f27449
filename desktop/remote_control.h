// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the keys of the window and the MPRIS service may do to the player, as
// the composer wires it: each action is the very call a control of the window
// makes (the play button, next, previous, a release on the seek bar, a press
// on the volume bar, the shuffle and repeat buttons), so a remote command
// changes the same state, prints the same lines and saves the same settings.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "nowplaying/now_playing_data.h"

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
    int repeat_mode = 0;  // 0 off, 1 all, 2 one
    std::optional<NowPlayingInfo> song_info;
    std::optional<std::string> cover;  // embedded cover bytes of the song
    std::size_t library_size = 0;      // songs in the library
    // A start asked for has not run yet: the path is the new song's, the
    // rest still the old one's.
    bool start_pending = false;
};

struct RemoteActions {
    std::function<RemoteState()> read_state;
    std::function<void()> toggle_play_pause;
    std::function<void()> play_next_song;
    std::function<void()> play_prev_song;
    // The seek bar released at this second (0..length).
    std::function<void(double seconds)> seek_to_position;
    // The volume bar pressed where it gives this percent (0..100).
    std::function<void(int percent)> set_volume;
    std::function<void(bool on)> set_shuffle;
    std::function<void(int mode)> set_repeat_mode;
    // A double click on the selected row of the list, if the list shows one.
    std::function<void()> play_selected_row;
    std::function<void()> raise_window;
    // The window's close button.
    std::function<void()> close_window;
};

// The commands of a media player built from those actions.
class RemoteControl {
public:
    explicit RemoteControl(RemoteActions actions) : actions_(std::move(actions)) {}

    RemoteState state() const;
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
    void set_repeat_mode(int mode);
    void play_selected_row();
    void raise_window();
    void close_window();

private:
    RemoteActions actions_;
};

}  // namespace velmora
