// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which song plays next: the list order (the filtered, sorted list) or the
// album order (albums as the grid lays them out, each by track number).
// Built afresh from the current view at every step; nothing is cached.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "library/song.h"
#include "library/song_fields.h"
#include "playback/playback_state.h"

namespace velmora {

class KakasiConverter;

// Distinct album names of `songs`: sorted by code point, grouped by header
// category, groups ordered by category_sort_key.
std::vector<std::string> ordered_album_names(const std::vector<Song>& songs, const KakasiConverter* kakasi);

// The songs of one album (exact match) sorted by (track_num, filepath).
std::vector<Song> album_tracks(const std::vector<Song>& songs, const std::string& album_name);

// The songs the list shows: the library filtered and sorted.
class ShownSongs {
public:
    virtual ~ShownSongs() = default;
    virtual std::vector<Song> filtered_songs() const = 0;
    // A value that changes whenever filtered_songs may give another list
    // (the library reloaded, the filter or the sort changed).
    virtual std::uint64_t stamp() const = 0;
};

// Where the play order's choice goes: PlaybackEngine::request_song_start in
// the program, so that quick presses start only the last song.
class SongStarter {
public:
    virtual ~SongStarter() = default;
    virtual void start_song(const std::string& path, const std::optional<Song>& song_info) = 0;
};

// Shuffle's choice: a uniform index in [0, n) for n > 0.
class RandomIndex {
public:
    virtual ~RandomIndex() = default;
    virtual std::size_t below(std::size_t n) = 0;
};

// From a generator seeded once.
class UniformIndex : public RandomIndex {
public:
    UniformIndex();
    std::size_t below(std::size_t n) override;

private:
    std::mt19937_64 engine_;
};

class PlayOrder {
public:
    // `kakasi` may be null. Every part must outlive the order; without
    // `random` it draws from a UniformIndex of its own.
    PlayOrder(PlaybackState& state, const ShownSongs& shown, const KakasiConverter* kakasi,
              SongStarter& starter);
    PlayOrder(PlaybackState& state, const ShownSongs& shown, const KakasiConverter* kakasi,
              SongStarter& starter, RandomIndex& random);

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
    const ShownSongs& shown_;
    const KakasiConverter* kakasi_;
    SongStarter& starter_;
    UniformIndex own_random_;
    RandomIndex& random_;
    std::optional<std::string> shuffle_choice_;
};

}  // namespace velmora
