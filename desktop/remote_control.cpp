// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/remote_control.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

template <typename F, typename... Args>
void call_if_set(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

}  // namespace

RemoteState RemoteControl::state() const {
    return actions_.read_state ? actions_.read_state() : RemoteState{};
}

bool RemoteControl::can_seek() const {
    const RemoteState s = state();
    return s.current_file_path && !s.current_file_path->empty() && s.length > 0;
}

void RemoteControl::play_pause() { call_if_set(actions_.toggle_play_pause); }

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

void RemoteControl::next() { call_if_set(actions_.play_next_song); }

void RemoteControl::previous() { call_if_set(actions_.play_prev_song); }

bool RemoteControl::seek_by(double seconds) {
    if (!can_seek()) return false;
    const RemoteState s = state();
    return set_position(std::clamp(s.position + seconds, 0.0, s.length));
}

bool RemoteControl::set_position(double seconds) {
    if (!can_seek() || !(seconds >= 0) || seconds > state().length) return false;
    call_if_set(actions_.seek_to_position, seconds);
    return true;
}

void RemoteControl::set_volume(double fraction) {
    if (std::isnan(fraction)) return;
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    call_if_set(actions_.set_volume, percent);
}

void RemoteControl::set_shuffle(bool on) { call_if_set(actions_.set_shuffle, on); }

void RemoteControl::set_repeat_mode(int mode) {
    if (mode >= 0 && mode <= 2) call_if_set(actions_.set_repeat_mode, mode);
}

void RemoteControl::play_selected_row() { call_if_set(actions_.play_selected_row); }

void RemoteControl::raise_window() { call_if_set(actions_.raise_window); }

void RemoteControl::close_window() { call_if_set(actions_.close_window); }

}  // namespace velmora
