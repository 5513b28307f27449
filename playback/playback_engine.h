// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playback engine: starts songs, pauses and resumes, seeks, and polls the
// stream every 200 ms to move the shown position and notice a song's end.
// Every change of the playback state goes through it, and it tells each
// PlaybackListener (playback_events.h) what changed, in the order the
// listeners subscribed.
//
// What it needs is given as references, so that a missing part cannot be
// built: the song files (SongFiles: the length of a file), the
// play order (NextSongs) and the event loop's timers (Scheduler, mixer.h).
// Playback (playback.h) builds it together with the play order.
//
// Order at start-up: open_audio_device() (sdl_mixer.h) before the window (a
// failure is not fatal: starts then say why they cannot play);
// build PlaybackState (current_volume_val from the settings), SdlMixer (with
// a task poster, so that files open off this thread), SteadyClock, then
// Playback (the engine and the play order); subscribe the displays in the
// order they must hear a start (list selection, side jacket, mini card, the
// playing cover's holder, then seek bar, transport buttons, volume bar, and
// what saves the volume); call
// update_progress() once after the views are filled. It re-arms itself from
// then on.
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "library/song_library.h"
#include "playback/mixer.h"
#include "playback/playback_events.h"
#include "playback/playback_state.h"
#include "song/song.h"

namespace velmora {

inline constexpr int PROGRESS_POLL_MS = 200;
// A start asked for waits until no other request has come for this long, so
// that a run of quick presses loads only its last song.
inline constexpr int START_COALESCE_MS = 40;
// How long before its end a song has the next one queued behind it, so that
// the mixer goes on into it without a gap.
inline constexpr double QUEUE_AHEAD_SECONDS = 10.0;

// What a start reads of the song's file (its cover is the cover
// service's, read off this thread).
class SongFiles {
public:
    virtual ~SongFiles() = default;
    // Seconds, 0 on failure.
    virtual double read_duration(const std::string& path) const = 0;
};

// The files as they are on disk: read_duration.
class TaggedSongFiles : public SongFiles {
public:
    double read_duration(const std::string& path) const override;
};

// What the engine asks of the play order.
class NextSongs {
public:
    virtual ~NextSongs() = default;
    // The end of a song (PlayOrder::play_next_song).
    virtual void play_next_song() = 0;
    // The song the end of this one would start (PlayOrder::peek_next_song),
    // queued behind it so that it joins without a gap; no value for none.
    virtual std::optional<std::string> peek_next_song() = 0;
    // Changes whenever what peek_next_song gives may have changed (the
    // library reloaded, the filter or the sort changed): the queued song is
    // chosen again then.
    virtual std::uint64_t play_order_stamp() const = 0;
    // The library filtered and sorted as the list shows it (play/pause with
    // nothing loaded starts its first song).
    virtual std::vector<Song> filtered_songs() const = 0;
};

// A song info record: title, album, artist and genre; empty texts count as
// missing. A library Song serves as one.
bool is_empty_song_info(const Song& info);

class PlaybackEngine {
public:
    // `out` receives the "再生エラー: " and "シークエラー: " lines. Every
    // part must outlive the engine.
    PlaybackEngine(PlaybackState& state, Mixer& mixer, const Clock& clock, const SongLibrary& library,
                   const SongFiles& files, NextSongs& next, Scheduler& timers, std::ostream& out = std::cout);

    // Starts file_path from 0. Without song info (or with an empty one) the
    // library record of the file is used.
    void play_song_direct(const std::string& file_path, const std::optional<Song>& song_info = std::nullopt);
    // A start asked for by the user (a list row, an album, next, previous):
    // the song becomes current at once, so that the next press steps on from
    // it, and starts like play_song_direct once no further request has come
    // for START_COALESCE_MS. A later request replaces it, so a run of quick
    // presses loads only the song the last one points at. Every other command
    // runs a pending start first, and the poll waits for it.
    void request_song_start(const std::string& file_path,
                            const std::optional<Song>& song_info = std::nullopt);
    // The last run's song at `at` seconds, paused, as at start-up: loaded,
    // paused and moved there silently. Where it cannot be loaded (no output
    // yet) it is only shown there, without a console line; Play then loads
    // it and goes on from there.
    void restore_song(const std::string& file_path, const std::optional<Song>& song_info, double at);
    bool has_pending_start() const { return pending_.has_value() || loading_; }
    void run_pending_start();
    void toggle_play_pause();
    // Restarts the loaded stream at `seconds`; a paused song stays paused.
    void seek_to_position(double seconds);
    // One poll run; arms the next one at its end.
    void update_progress();
    // Removal of all folders: stop the stream and forget the current file.
    // The other fields keep their values.
    void clear_current_song();

    // The volume in whole percent (0..100) for the mixer and the display.
    // Returns whether the mixer took it; the value and on_volume_changed
    // stand either way, on_volume_applied follows only when it took it.
    bool set_volume(int percent);
    void set_shuffle(bool on);
    void set_repeat_mode(RepeatMode mode);
    // The seek bar's press and drag: while seeking the poll neither moves the
    // position nor handles the end of a song. These tell no listener (the
    // seek bar draws its own knob; the release ends in seek_to_position).
    void set_seeking(bool on);
    void set_seek_position(double seconds);

    // Listeners hear every event in the order they were added; the engine
    // does not own them, and each must outlive it or be removed first.
    void add_listener(PlaybackListener& listener);
    void remove_listener(PlaybackListener& listener);

    const PlaybackState& state() const { return state_; }
    // What the play button shows now.
    PlayState play_state() const;

private:
    template <typename F>
    void notify(F&& f);
    void notify_position(PositionChange change);
    // The next poll run, PROGRESS_POLL_MS from now.
    void arm_poll();
    // Queues the song that follows this one once its end is near.
    void maybe_queue_next(double elapsed);
    // The rest of a start once the mixer has opened the file.
    void on_loaded(unsigned long long token, bool loaded, bool from_end, bool quiet);
    // The current song, never loaded, is loaded and played from its place.
    void start_unloaded();
    // The current song waits, paused and not loaded, at `at` seconds.
    void hold_unloaded(double at);
    // A start succeeded; `played` seconds of the song have been heard.
    void song_playing(double played);
    // A lost output pauses the song; its return resumes it.
    void follow_output();

    PlaybackState& state_;
    Mixer& mixer_;
    const Clock& clock_;
    const SongLibrary& library_;
    const SongFiles& files_;
    NextSongs& next_;
    Scheduler& timers_;
    std::ostream& out_;
    std::vector<PlaybackListener*> listeners_;
    struct PendingStart {
        std::string path;
        std::optional<Song> info;
        double requested_at = 0;  // clock reading
    };
    void schedule_pending_start(int delay_ms);
    void on_start_timer(unsigned long long token);
    std::optional<PendingStart> pending_;
    // Only the latest timer acts; an older one finds another token.
    unsigned long long start_timer_token_ = 0;
    bool start_timer_armed_ = false;
    // Successful starts so far; tells the poll whether an end was followed.
    unsigned long long starts_ = 0;
    // The next song has been chosen for the current start: what was handed
    // to the mixer (normal form; none when the order gave nothing), and the
    // play order's stamp then. A stale choice is made again.
    bool queued_next_ = false;
    bool queue_stale_ = false;
    std::optional<std::string> queued_path_;
    std::uint64_t queued_stamp_ = 0;
    // A start waits for the mixer to open its file; only the latest start's
    // result (by token) goes on. Presses meanwhile wait for the open.
    bool loading_ = false;
    unsigned long long load_token_ = 0;
    struct AfterLoad {
        bool pause = false;
        std::optional<double> seek;
        bool hold = false;  // a failure leaves the song paused at `seek`
    };
    AfterLoad after_load_;
    bool handling_end_ = false;  // the poll is starting what follows an end
    bool in_start_ = false;      // play_song_direct is asking the mixer to load
    bool restoring_ = false;     // restore_song's start: a failure prints nothing
    // The mixer holds the current song's stream (a start has succeeded).
    bool stream_loaded_ = false;
    // The pause was the output's doing, not the user's.
    bool paused_by_output_ = false;
};

}  // namespace velmora
