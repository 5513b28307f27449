// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/remote_control.h"

#include <algorithm>
#include <cmath>

namespace velmora {

// Works on one snapshot, so path and length belong together. A missing or empty path or a length
// of 0 means no seeking.
bool RemoteControl::can_seek() const {
    const RemoteState s = state();
    return s.current_file_path && !s.current_file_path->empty() && s.length > 0;
}

void RemoteControl::play_pause() { playback_.toggle_play_pause(); }

// The playback side is only given a toggle here, so the state is checked first: a second play in a
// row would otherwise pause.
void RemoteControl::play() {
    if (!state().is_playing) play_pause();
}

void RemoteControl::pause() {
    if (state().is_playing) play_pause();
}

void RemoteControl::stop() {
    pause();
    if (can_seek()) set_position(0);
}

void RemoteControl::next() { playback_.play_next(); }

void RemoteControl::previous() { playback_.play_previous(); }

bool RemoteControl::seek_by(double seconds) {
    if (!can_seek()) return false;
    const RemoteState s = state();
    return set_position(std::clamp(s.position + seconds, 0.0, s.length));
}

bool RemoteControl::set_position(double seconds) {
    // The test is written as !(seconds >= 0) so that NaN is refused too. A position equal to the
    // length is allowed, which seek_by needs: 195 + 10 in a song of 200 clamps to 200.
    if (!can_seek() || !(seconds >= 0) || seconds > state().length) return false;
    // The seek bar's release at that second.
    playback_.set_seek_position(seconds);
    playback_.seek_to(seconds);
    return true;
}

void RemoteControl::set_volume(double fraction) {
    // NaN would pass through the clamp, and lround has no defined result for it.
    if (std::isnan(fraction)) return;
    // Halves round away from zero: 0.125 becomes 12.5 and then 13, while 1.7 clamps to 100.
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    playback_.set_volume(percent);
}

void RemoteControl::set_shuffle(bool on) { playback_.set_shuffle(on); }

void RemoteControl::set_repeat_mode(RepeatMode mode) {
    // A value cast from elsewhere that is none of the three is ignored.
    if (mode == RepeatMode::OFF || mode == RepeatMode::ALL || mode == RepeatMode::ONE)
        playback_.set_repeat_mode(mode);
}

void RemoteControl::play_selected_row() { window_.play_selected_row(); }

void RemoteControl::raise_window() { window_.raise_window(); }

void RemoteControl::close_window() { window_.close_window(); }

}  // namespace velmora
