#pragma once
// The playback engine: starts songs, pauses and resumes, seeks, and polls the
// stream every 200 ms to move the shown position and notice a song's end.
//
// Wiring for the composer. Every hook is optional (an unset one is skipped,
// an unset read_duration counts as 0 s), but the program needs all of them:
//
//   sync_treeview_selection(path)  select and scroll to the list row of path,
//                                  if the list has one.
//   extract_image_data(path)       embedded cover bytes or no value; wire
//                                  velmora::extract_image_data.
//   set_preview_raw_image_data(b)  store b as the side jacket's preview art.
//   redraw_left_jacket()           redraw the side jacket from that art.
//   update_now_playing_display(path, info)
//                                  record the playing song and redraw the mini
//                                  card (and the big view when it is open).
//                                  info is never null; an all-empty Song means
//                                  an unknown song (shown as "Unknown").
//   read_duration(path)            seconds, 0 on failure; wire
//                                  velmora::read_duration.
//   draw_seek_bar()                repaint the seek strip from the state.
//   update_control_buttons()       regenerate the five transport icons.
//   play_next_song()               PlayOrder::play_next_song; the play order is
//                                  built after the engine, so capture it by
//                                  reference in a lambda.
//   get_filtered_songs()           the library filtered and sorted as the list
//                                  shows it (play/pause with nothing loaded).
//   arm_poll_timer(ms)             run update_progress() once after ms, e.g.
//                                  QTimer::singleShot(ms, &window,
//                                      [&] { engine.update_progress(); });
//
// Order at start-up: open_audio_device() (sdl_mixer.h) before the window;
// build PlaybackState (current_volume_val from the settings), SdlMixer,
// SteadyClock, then the engine and the play order; call update_progress()
// once after the views are filled. It re-arms itself from then on.
// Removing all folders calls clear_current_song().
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "library/song.h"
#include "library/song_library.h"
#include "playback/mixer.h"
#include "playback/playback_state.h"

namespace velmora {

inline constexpr int PROGRESS_POLL_MS = 200;

struct PlaybackEngineHooks {
    std::function<void(const std::string& path)> sync_treeview_selection;
    std::function<std::optional<std::string>(const std::string& path)> extract_image_data;
    std::function<void(const std::optional<std::string>& bytes)> set_preview_raw_image_data;
    std::function<void()> redraw_left_jacket;
    std::function<void(const std::string& path, const Song& song_info)> update_now_playing_display;
    std::function<double(const std::string& path)> read_duration;
    std::function<void()> draw_seek_bar;
    std::function<void()> update_control_buttons;
    std::function<void()> play_next_song;
    std::function<std::vector<Song>()> get_filtered_songs;
    std::function<void(int delay_ms)> arm_poll_timer;
};

// A song info record: title, album, artist and genre; empty texts count as
// missing. A library Song serves as one.
bool is_empty_song_info(const Song& info);

class PlaybackEngine {
public:
    // `out` receives the "再生エラー: " and "シークエラー: " lines.
    PlaybackEngine(PlaybackState& state, Mixer& mixer, const Clock& clock, const SongLibrary& library,
                   PlaybackEngineHooks hooks, std::ostream& out = std::cout);

    // Starts file_path from 0. Without song info (or with an empty one) the
    // library record of the file is used.
    void play_song_direct(const std::string& file_path, const std::optional<Song>& song_info = std::nullopt);
    void toggle_play_pause();
    // Restarts the loaded stream at `seconds`; a paused song stays paused.
    void seek_to_position(double seconds);
    // One poll run; arms the next one at its end.
    void update_progress();
    // Removal of all folders: stop the stream and forget the current file.
    // The other fields keep their values.
    void clear_current_song();

    const PlaybackState& state() const { return state_; }

private:
    PlaybackState& state_;
    Mixer& mixer_;
    const Clock& clock_;
    const SongLibrary& library_;
    PlaybackEngineHooks hooks_;
    std::ostream& out_;
};

}  // namespace velmora
