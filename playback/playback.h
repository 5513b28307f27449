// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playback as the rest of the program meets it: the engine and the play
// order built together, answering the controls' commands (PlaybackCommands)
// and the views' picks (SongPicks). What happened comes back through the
// engine's listeners (add_listener).
//
// The engine asks the play order what follows, and the play order hands its
// choice to the engine: both ways run through this class, so neither needs
// the other's constructor.
#include <iostream>
#include <ostream>

#include "playback/play_order.h"
#include "playback/playback_commands.h"
#include "playback/playback_engine.h"

namespace velmora {

class Playback final : public PlaybackCommands, public SongPicks, private NextSongs, private SongStarter {
public:
    // Every part must outlive this; `kakasi` may be null. Starts from the
    // list, the grid and next / previous go through request_song_start.
    Playback(PlaybackState& state, Mixer& mixer, const Clock& clock, const SongLibrary& library,
             const SongFiles& files, Scheduler& timers, const ShownSongs& shown,
             const KakasiConverter* kakasi, std::ostream& out = std::cout);

    PlaybackEngine& engine() { return engine_; }
    const PlaybackEngine& engine() const { return engine_; }
    PlayOrder& order() { return order_; }
    const PlaybackState& state() const { return engine_.state(); }
    void add_listener(PlaybackListener& listener) { engine_.add_listener(listener); }

    void toggle_play_pause() override { engine_.toggle_play_pause(); }
    void play_next() override { order_.play_next_song(); }
    void play_previous() override { order_.play_prev_song(); }
    void set_seeking(bool on) override { engine_.set_seeking(on); }
    void set_seek_position(double seconds) override { engine_.set_seek_position(seconds); }
    void seek_to(double seconds) override { engine_.seek_to_position(seconds); }
    bool set_volume(int percent) override { return engine_.set_volume(percent); }
    void set_shuffle(bool on) override { engine_.set_shuffle(on); }
    void set_repeat_mode(RepeatMode mode) override { engine_.set_repeat_mode(mode); }

    void play_row(const RowValues& row) override { order_.play_music_by_item(row); }
    void play_album(const std::string& album) override { order_.play_album_by_name(album); }

private:
    void play_next_song() override { order_.play_next_song(); }
    std::optional<std::string> peek_next_song() override { return order_.peek_next_song(); }
    std::uint64_t play_order_stamp() const override { return shown_.stamp(); }
    std::vector<Song> filtered_songs() const override { return shown_.filtered_songs(); }
    void start_song(const std::string& path, const std::optional<Song>& info) override {
        engine_.request_song_start(path, info);
    }

    const ShownSongs& shown_;
    PlaybackEngine engine_;
    PlayOrder order_;
};

}  // namespace velmora
