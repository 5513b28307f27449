#include "playback/playback_engine.h"

#include <filesystem>
#include <utility>

namespace velmora {

namespace {

template <typename F, typename... Args>
void call_if_set(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

// Separators unified, repeated separators and "." / ".." steps folded.
std::string normal_form(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

bool is_empty_song_info(const Song& info) {
    return info.title.empty() && info.album.empty() && info.artist.empty() && info.genre.empty();
}

PlaybackEngine::PlaybackEngine(PlaybackState& state, Mixer& mixer, const Clock& clock,
                               const SongLibrary& library, PlaybackEngineHooks hooks, std::ostream& out)
    : state_(state), mixer_(mixer), clock_(clock), library_(library), hooks_(std::move(hooks)), out_(out) {}

void PlaybackEngine::play_song_direct(const std::string& file_path, const std::optional<Song>& song_info) {
    Song info;
    if (song_info && !is_empty_song_info(*song_info)) {
        info = *song_info;
    } else if (auto found = library_.get_song_by_filepath(file_path)) {
        info = std::move(*found);
    }

    // Everything the user sees changes before the mixer is touched, so a
    // file that fails to start is still the one shown.
    state_.current_file_path = file_path;
    call_if_set(hooks_.sync_treeview_selection, file_path);

    std::optional<std::string> preview;
    if (hooks_.extract_image_data) preview = hooks_.extract_image_data(file_path);
    call_if_set(hooks_.set_preview_raw_image_data, preview);
    call_if_set(hooks_.redraw_left_jacket);

    call_if_set(hooks_.update_now_playing_display, file_path, info);

    double length = hooks_.read_duration ? hooks_.read_duration(file_path) : 0.0;
    state_.current_song_length = length > 0 ? length : 0.0;

    state_.current_seek_position = 0.0;
    state_.pause_offset = 0;
    call_if_set(hooks_.draw_seek_bar);

    mixer_.stop();
    if (!mixer_.load(normal_form(file_path)) || !mixer_.set_volume(state_.current_volume_val / 100.0) ||
        !mixer_.play()) {
        out_ << "再生エラー: " << mixer_.last_error() << std::endl;
        return;
    }
    state_.song_start_time = clock_.now();
    state_.is_paused = false;
    state_.was_playing = true;
    call_if_set(hooks_.update_control_buttons);
}

void PlaybackEngine::toggle_play_pause() {
    const bool busy = mixer_.is_busy();
    if (!busy && !state_.is_paused) {
        if (state_.current_file_path) {
            // On a stream that has ended this plays nothing, by design.
            mixer_.resume();
            state_.song_start_time = clock_.now();
            state_.is_paused = false;
        } else if (hooks_.get_filtered_songs) {
            const std::vector<Song> songs = hooks_.get_filtered_songs();
            if (!songs.empty()) play_song_direct(songs.front().filepath, songs.front());
        }
    } else if (state_.is_paused) {
        mixer_.resume();
        state_.song_start_time = clock_.now();
        state_.is_paused = false;
    } else {
        state_.pause_offset += clock_.now() - state_.song_start_time;
        mixer_.pause();
        state_.is_paused = true;
    }
    call_if_set(hooks_.update_control_buttons);
}

void PlaybackEngine::seek_to_position(double seconds) {
    if (!state_.current_file_path || state_.current_song_length == 0) return;
    if (!mixer_.play_from(seconds)) {
        out_ << "シークエラー: " << mixer_.last_error() << std::endl;
        return;
    }
    state_.song_start_time = clock_.now();
    state_.pause_offset = seconds;
    if (state_.is_paused) mixer_.pause();
}

void PlaybackEngine::update_progress() {
    // One query serves both tests, also after an end handled here has
    // started another song.
    const bool busy = mixer_.is_busy();

    if (state_.was_playing && !busy && !state_.is_paused && !state_.is_seeking) {
        state_.was_playing = false;
        if (state_.repeat_mode == REPEAT_ONE) {
            if (state_.current_file_path) {
                const std::string path = *state_.current_file_path;
                play_song_direct(path);
            }
        } else {
            call_if_set(hooks_.play_next_song);
        }
    }

    if (state_.current_file_path && busy && !state_.is_seeking && !state_.is_paused) {
        state_.was_playing = true;
        double elapsed = clock_.now() - state_.song_start_time + state_.pause_offset;
        if (elapsed > state_.current_song_length) elapsed = state_.current_song_length;
        state_.current_seek_position = elapsed;
        call_if_set(hooks_.draw_seek_bar);
    }

    call_if_set(hooks_.arm_poll_timer, PROGRESS_POLL_MS);
}

void PlaybackEngine::clear_current_song() {
    mixer_.stop();
    state_.current_file_path.reset();
}

}  // namespace velmora
