// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/playback_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "library/audio_metadata.h"

namespace velmora {

namespace {

// Separators unified, repeated separators and "." / ".." steps folded.
std::string normal_form(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

double TaggedSongFiles::read_duration(const std::string& path) const { return velmora::read_duration(path); }

bool is_empty_song_info(const Song& info) {
    return info.title.empty() && info.album.empty() && info.artist.empty() && info.genre.empty();
}

PlaybackEngine::PlaybackEngine(PlaybackState& state, Mixer& mixer, const Clock& clock,
                               const SongLibrary& library, const SongFiles& files, NextSongs& next,
                               Scheduler& timers, std::ostream& out)
    : state_(state),
      mixer_(mixer),
      clock_(clock),
      library_(library),
      files_(files),
      next_(next),
      timers_(timers),
      out_(out) {}

void PlaybackEngine::add_listener(PlaybackListener& listener) { listeners_.push_back(&listener); }

void PlaybackEngine::remove_listener(PlaybackListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

template <typename F>
void PlaybackEngine::notify(F&& f) {
    // A copy, so that a listener may unsubscribe itself from inside an event;
    // one removed by an earlier listener of the same event is not called.
    const std::vector<PlaybackListener*> listeners = listeners_;
    for (PlaybackListener* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(*l);
}

void PlaybackEngine::notify_position(PositionChange change) {
    const PlaybackPosition pos{state_.current_seek_position, state_.current_song_length,
                               state_.current_file_path.has_value(), change};
    notify([&](PlaybackListener& l) { l.on_position_changed(pos); });
}

PlayState PlaybackEngine::play_state() const {
    if (state_.is_paused) return PlayState::PAUSED;
    return mixer_.is_busy() ? PlayState::PLAYING : PlayState::STOPPED;
}

void PlaybackEngine::request_song_start(const std::string& file_path, const std::optional<Song>& song_info) {
    state_.current_file_path = file_path;
    pending_ = PendingStart{file_path, song_info, clock_.now()};
    // One timer serves a whole run of requests; it starts the latest.
    if (!start_timer_armed_) schedule_pending_start(START_COALESCE_MS);
}

void PlaybackEngine::schedule_pending_start(int delay_ms) {
    start_timer_armed_ = true;
    const auto token = ++start_timer_token_;
    timers_.run_later(delay_ms, [this, token] { on_start_timer(token); });
}

void PlaybackEngine::on_start_timer(unsigned long long token) {
    if (token != start_timer_token_) return;
    start_timer_armed_ = false;
    if (!pending_) return;  // another command has run it already
    const double quiet_ms = (clock_.now() - pending_->requested_at) * 1000.0;
    if (quiet_ms < START_COALESCE_MS) {
        schedule_pending_start(std::max(1, static_cast<int>(std::ceil(START_COALESCE_MS - quiet_ms))));
        return;
    }
    run_pending_start();
}

void PlaybackEngine::run_pending_start() {
    if (!pending_) return;
    PendingStart p = std::move(*pending_);
    pending_.reset();
    play_song_direct(p.path, p.info);
}

void PlaybackEngine::play_song_direct(const std::string& file_path, const std::optional<Song>& song_info) {
    // A direct start supersedes one that was asked for and has not run yet.
    pending_.reset();
    Song info;
    if (song_info && !is_empty_song_info(*song_info)) {
        info = *song_info;
    } else if (auto found = library_.get_song_by_filepath(file_path)) {
        info = std::move(*found);
    }

    // Everything the user sees changes before the mixer is touched, so a
    // file that fails to start is still the one shown.
    state_.current_file_path = file_path;
    SongStart start{file_path, std::move(info), 0.0};
    const double length = files_.read_duration(file_path);
    start.length = length > 0 ? length : 0.0;
    state_.current_song_length = start.length;
    notify([&](PlaybackListener& l) { l.on_song_started(start); });

    state_.current_seek_position = 0.0;
    state_.pause_offset = 0;
    notify_position(PositionChange::SONG_START);

    const std::string path = normal_form(file_path);
    stream_loaded_ = false;
    // The song the mixer has already gone on into plays on: that is the
    // gapless join. Anything else cuts at once.
    const auto token = ++load_token_;
    loading_ = false;
    after_load_ = {};
    if (const auto joined = mixer_.adopt(path)) {
        mixer_.set_volume(state_.current_volume_val / 100.0);
        song_playing(*joined);
        return;
    }
    mixer_.stop();
    // The file opens away from this thread; the start goes on when it is
    // open (at once for a mixer that loads in place).
    loading_ = true;
    const bool from_end = handling_end_;
    const bool quiet = restoring_;
    in_start_ = true;
    mixer_.load_async(
        path, [this, token, from_end, quiet](bool loaded) { on_loaded(token, loaded, from_end, quiet); });
    in_start_ = false;
}

void PlaybackEngine::restore_song(const std::string& file_path, const std::optional<Song>& song_info,
                                  double at) {
    // Started at volume 0, then paused and moved to its place before the
    // volume comes back: whatever the output takes in between is silence.
    const double volume = state_.current_volume_val;
    state_.current_volume_val = 0;
    restoring_ = true;
    play_song_direct(file_path, song_info);
    restoring_ = false;
    const double place = std::max(0.0, std::min(at, state_.current_song_length));
    if (loading_ || mixer_.is_busy()) {
        // The file may still be opening: the pause and the seek then wait for it.
        if (!state_.is_paused) toggle_play_pause();
        if (place > 0) {
            set_seek_position(place);
            seek_to_position(place);
        }
    } else if (state_.current_file_path && !stream_loaded_) {
        hold_unloaded(place);
    }
    state_.current_volume_val = volume;
    mixer_.set_volume(volume / 100.0);
}

void PlaybackEngine::start_unloaded() {
    const double at = state_.current_seek_position;
    const auto token = ++load_token_;
    mixer_.stop();
    loading_ = true;
    after_load_ = {};
    after_load_.hold = true;
    if (at > 0) after_load_.seek = at;
    in_start_ = true;
    mixer_.load_async(normal_form(*state_.current_file_path),
                      [this, token](bool loaded) { on_loaded(token, loaded, false, false); });
    in_start_ = false;
}

void PlaybackEngine::hold_unloaded(double at) {
    state_.is_paused = true;
    state_.pause_offset = at;
    state_.current_seek_position = at;
    notify_position(PositionChange::SEEK);
    notify([](PlaybackListener& l) { l.on_play_state(PlayState::PAUSED); });
}

void PlaybackEngine::on_loaded(unsigned long long token, bool loaded, bool from_end, bool quiet) {
    if (token != load_token_ || !loading_) return;  // a later start or a clear came first
    loading_ = false;
    const AfterLoad after = after_load_;
    after_load_ = {};
    // A song asked to start paused sounds at volume 0 until it is paused.
    const double volume = state_.current_volume_val / 100.0;
    if (!loaded || !mixer_.set_volume(after.pause ? 0.0 : volume) || !mixer_.play()) {
        if (!quiet) out_ << "再生エラー: " << mixer_.last_error() << std::endl;
        // A song asked to wait paused, or started from its place, waits
        // there for the next Play.
        if (after.pause || after.hold) {
            hold_unloaded(after.seek.value_or(0.0));
            return;
        }
        // After the poll has handled an end, as it does for a start that
        // fails in place: nothing plays any more.
        if (from_end && !in_start_) notify([](PlaybackListener& l) { l.on_stream_stopped(); });
        return;
    }
    song_playing(0);
    // What was asked for while the file was opening.
    if (after.seek) seek_to_position(*after.seek);
    if (after.pause) {
        toggle_play_pause();
        mixer_.set_volume(volume);
    }
}

void PlaybackEngine::song_playing(double played) {
    state_.song_start_time = clock_.now() - played;
    state_.is_paused = false;
    state_.was_playing = true;
    stream_loaded_ = true;
    paused_by_output_ = false;
    queued_next_ = false;
    queue_stale_ = false;
    queued_path_.reset();
    ++starts_;
    notify([](PlaybackListener& l) { l.on_play_state(PlayState::PLAYING); });
    maybe_queue_next(played);
}

void PlaybackEngine::maybe_queue_next(double elapsed) {
    if (state_.current_song_length <= 0 || state_.current_song_length - elapsed > QUEUE_AHEAD_SECONDS) return;
    const std::uint64_t stamp = next_.play_order_stamp();
    const bool changed = queue_stale_ || stamp != queued_stamp_;
    if (queued_next_ && !changed) return;
    const bool chosen_before = queued_next_;
    queued_next_ = true;
    queue_stale_ = false;
    queued_stamp_ = stamp;
    std::optional<std::string> next;
    if (state_.repeat_mode == RepeatMode::ONE)
        next = state_.current_file_path;
    else
        next = next_.peek_next_song();
    if (next) next = normal_form(*next);
    // The same song stays queued as it was, so the join stays sample-exact.
    if (chosen_before && next == queued_path_) return;
    queued_path_ = next;
    if (next)
        mixer_.queue_next(*next);
    else if (chosen_before)
        mixer_.drop_next();
}

void PlaybackEngine::follow_output() {
    const Mixer::OutputState out = mixer_.poll_output();
    if (out.lost) {
        if (out.changed) out_ << "再生エラー: " << out.reason << std::endl;
        // Nothing can be heard: the song waits, paused, where it was.
        if (state_.current_file_path && !state_.is_paused && mixer_.is_busy()) {
            state_.pause_offset += clock_.now() - state_.song_start_time;
            mixer_.pause();
            state_.is_paused = true;
            paused_by_output_ = true;
            notify([](PlaybackListener& l) { l.on_play_state(PlayState::PAUSED); });
        }
    } else if (out.changed && paused_by_output_) {
        paused_by_output_ = false;
        if (state_.is_paused) {
            mixer_.resume();
            state_.song_start_time = clock_.now();
            state_.is_paused = false;
            const PlayState now = play_state();
            notify([now](PlaybackListener& l) { l.on_play_state(now); });
        }
    }
}

void PlaybackEngine::toggle_play_pause() {
    run_pending_start();
    if (loading_) {
        // The song is still opening: it starts paused, or not, when open.
        after_load_.pause = !after_load_.pause;
        const PlayState now = after_load_.pause ? PlayState::PAUSED : PlayState::PLAYING;
        notify([now](PlaybackListener& l) { l.on_play_state(now); });
        return;
    }
    if (state_.current_file_path && !stream_loaded_) {
        // Shown but never loaded (no output when it started): this start
        // tries again, from where the song waits.
        start_unloaded();
        return;
    }
    const bool busy = mixer_.is_busy();
    if (!busy && !state_.is_paused) {
        if (state_.current_file_path) {
            // On a stream that has ended this plays nothing, by design.
            mixer_.resume();
            state_.song_start_time = clock_.now();
            state_.is_paused = false;
        } else {
            const std::vector<Song> songs = next_.filtered_songs();
            if (!songs.empty()) play_song_direct(songs.front().filepath, songs.front());
        }
    } else if (state_.is_paused) {
        paused_by_output_ = false;
        mixer_.resume();
        state_.song_start_time = clock_.now();
        state_.is_paused = false;
    } else {
        state_.pause_offset += clock_.now() - state_.song_start_time;
        mixer_.pause();
        state_.is_paused = true;
    }
    const PlayState now = play_state();
    notify([now](PlaybackListener& l) { l.on_play_state(now); });
}

void PlaybackEngine::seek_to_position(double seconds) {
    run_pending_start();
    if (!state_.current_file_path || state_.current_song_length == 0) return;
    if (loading_) {
        after_load_.seek = seconds;
        state_.current_seek_position = seconds;
        return;
    }
    if (!mixer_.play_from(seconds)) {
        out_ << "シークエラー: " << mixer_.last_error() << std::endl;
        return;
    }
    state_.song_start_time = clock_.now();
    state_.pause_offset = seconds;
    if (state_.is_paused) mixer_.pause();
    state_.current_seek_position = seconds;
    notify_position(PositionChange::SEEK);
}

void PlaybackEngine::arm_poll() {
    timers_.run_later(PROGRESS_POLL_MS, [this] { update_progress(); });
}

void PlaybackEngine::update_progress() {
    // A start asked for is on its way: the stream still playing is the old
    // song, whose end or position must not be taken for the new one's.
    if (pending_ || loading_) {
        arm_poll();
        return;
    }
    follow_output();
    // One query serves both tests, also after an end handled here has
    // started another song. A stream that went on into the queued song has
    // ended the song before it, though it is still busy.
    const bool busy = mixer_.is_busy();
    const bool ended = !busy || mixer_.has_joined();

    if (state_.was_playing && ended && !state_.is_paused && !state_.is_seeking) {
        state_.was_playing = false;
        const auto starts_before = starts_;
        handling_end_ = true;
        if (state_.repeat_mode == RepeatMode::ONE) {
            if (state_.current_file_path) {
                const std::string path = *state_.current_file_path;
                play_song_direct(path);
            }
        } else {
            next_.play_next_song();
            // The end of a song starts the next one now, not after the pause
            // that gathers quick presses: the displays follow the join
            // within this run.
            run_pending_start();
        }
        handling_end_ = false;
        if (starts_ == starts_before && !pending_ && !loading_)
            notify([](PlaybackListener& l) { l.on_stream_stopped(); });
    }

    if (state_.current_file_path && busy && !state_.is_seeking && !state_.is_paused) {
        state_.was_playing = true;
        double elapsed = clock_.now() - state_.song_start_time + state_.pause_offset;
        if (elapsed > state_.current_song_length) elapsed = state_.current_song_length;
        state_.current_seek_position = elapsed;
        notify_position(PositionChange::PLAYING);
        maybe_queue_next(elapsed);
    }

    arm_poll();
}

void PlaybackEngine::clear_current_song() {
    run_pending_start();
    ++load_token_;  // a file still opening is not started
    loading_ = false;
    stream_loaded_ = false;
    mixer_.stop();
    state_.current_file_path.reset();
    notify([](PlaybackListener& l) { l.on_stream_stopped(); });
    notify_position(PositionChange::CLEARED);
}

bool PlaybackEngine::set_volume(int percent) {
    percent = std::clamp(percent, 0, 100);
    state_.current_volume_val = percent;
    const bool applied = mixer_.set_volume(percent / 100.0);
    notify([percent](PlaybackListener& l) { l.on_volume_changed(percent); });
    if (applied) notify([percent](PlaybackListener& l) { l.on_volume_applied(percent); });
    return applied;
}

void PlaybackEngine::set_shuffle(bool on) {
    state_.is_shuffle = on;
    queue_stale_ = true;  // another song may follow now
    notify([on](PlaybackListener& l) { l.on_shuffle_changed(on); });
}

void PlaybackEngine::set_repeat_mode(RepeatMode mode) {
    state_.repeat_mode = mode;
    queue_stale_ = true;
    notify([mode](PlaybackListener& l) { l.on_repeat_changed(mode); });
}

void PlaybackEngine::set_seeking(bool on) { state_.is_seeking = on; }

void PlaybackEngine::set_seek_position(double seconds) { state_.current_seek_position = seconds; }

}  // namespace velmora
