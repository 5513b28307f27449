// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which song plays next: the list order (the filtered, sorted list) or the
// album order (albums as the grid lays them out, each by track number).
// Built afresh from the current view at every step; nothing is cached.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "playback/playback_state.h"
#include "song/song.h"
#include "song/song_fields.h"

namespace velmora {

class KakasiConverter;

// Distinct album names of `songs`: sorted by code point, grouped by header
// category, groups ordered by category_sort_key.
std::vector<std::string> ordered_album_names(const std::vector<Song>& songs, const KakasiConverter* kakasi);

// The songs of one album (exact match) sorted by (track_num, filepath).
std::vector<Song> album_tracks(const std::vector<Song>& songs, const std::string& album_name);

// A uniform index in [0, n) for n > 0, from a generator seeded once.
std::function<std::size_t(std::size_t)> make_uniform_index();

class PlayOrder {
public:
    using PlaySongFn = std::function<void(const std::string& path, const std::optional<Song>& song_info)>;
    using FilteredSongsFn = std::function<std::vector<Song>()>;
    using RandomIndexFn = std::function<std::size_t(std::size_t n)>;

    // `play_song_direct` starts a song: PlaybackEngine::request_song_start in
    // the program, so that quick presses start only the last song (tests may
    // give play_song_direct). `kakasi` may be null; `random_index` returns a
    // uniform index in [0, n). The functions are required (std::invalid_argument).
    PlayOrder(PlaybackState& state, FilteredSongsFn get_filtered_songs, const KakasiConverter* kakasi,
              PlaySongFn play_song_direct, RandomIndexFn random_index = make_uniform_index());

    std::vector<std::string> get_ordered_album_list() const;
    // File paths of the play order of the current mode.
    std::vector<std::string> get_current_active_playlist() const;

    // A double-clicked list row, given by its values; the fields are read by
    // column key. Switches to list order first, even when the row is empty.
    void play_music_by_item(const RowValues& row_values);
    // A clicked album card: album order, from the album's first track.
    void play_album_by_name(const std::string& album_name);
    void play_next_song();
    void play_prev_song();
    // The song play_next_song would start now, for the mixer to queue behind
    // the current one; with shuffle on, the random choice is made here and
    // the next play_next_song takes it (if it is still in the play order),
    // and a later peek gives it again while it is.
    std::optional<std::string> peek_next_song();

private:
    void step(int direction);
    std::size_t target_index(const std::vector<std::string>& order, int direction);

    PlaybackState& state_;
    FilteredSongsFn get_filtered_songs_;
    const KakasiConverter* kakasi_;
    PlaySongFn play_song_direct_;
    RandomIndexFn random_index_;
    std::optional<std::string> shuffle_choice_;
};

}  // namespace velmora
