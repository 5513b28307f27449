// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playback as a control meets it, without an engine: every command is written
// to `log` and changes `state` as the engine would (the volume clamped and
// kept even when refused). `after_change` runs where the engine tells its
// listeners, so a test can play the event back into the control.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "playback/mixer.h"
#include "playback/playback_commands.h"

namespace velmora::test {

// Songs picked in a view, in the order they came.
struct PickedSongs : SongPicks {
    std::vector<RowValues> rows;
    std::vector<std::string> albums;
    void play_row(const RowValues& row) override { rows.push_back(row); }
    void play_album(const std::string& album) override { albums.push_back(album); }
};

class FakePlayback : public PlaybackCommands {
public:
    PlaybackState state;
    std::vector<std::string> log;
    bool refuse_volume = false;
    std::function<void()> after_change = [] {};

    void toggle_play_pause() override { log.push_back("play"); }
    void play_next() override { log.push_back("next"); }
    void play_previous() override { log.push_back("prev"); }
    void set_seeking(bool on) override {
        state.is_seeking = on;
        log.push_back(on ? "seeking 1" : "seeking 0");
    }
    void set_seek_position(double seconds) override {
        state.current_seek_position = seconds;
        log.push_back("pos " + num(seconds));
    }
    void seek_to(double seconds) override { log.push_back("seek " + num(seconds)); }
    bool set_volume(int percent) override {
        state.current_volume_val = std::clamp(percent, 0, 100);
        log.push_back("volume " + std::to_string(percent));
        after_change();
        return !refuse_volume;
    }
    void set_shuffle(bool on) override {
        state.is_shuffle = on;
        log.push_back(on ? "shuffle on" : "shuffle off");
        after_change();
    }
    void set_repeat_mode(RepeatMode mode) override {
        state.repeat_mode = mode;
        log.push_back("repeat " + std::to_string(static_cast<int>(mode)));
        after_change();
    }

    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
};

// A mixer that only answers whether it is busy.
class BusyMixer : public Mixer {
public:
    bool busy = false;
    bool is_busy() const override { return busy; }
    bool load(const std::string&) override { return false; }
    bool play() override { return false; }
    bool play_from(double) override { return false; }
    void stop() override {}
    void pause() override {}
    void resume() override {}
    bool set_volume(double) override { return false; }
    std::string last_error() const override { return {}; }
};

}  // namespace velmora::test
