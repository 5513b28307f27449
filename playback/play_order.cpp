// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/play_order.h"

#include <algorithm>
#include <map>
#include <utility>

#include "collation/header_category.h"

namespace velmora {

namespace {

// Picks songs to play and hands their paths to the SongStarter. Each step rebuilds the order from
// the shown songs, plain or grouped by album, finds the current path in it and moves one place
// with wrap-around, or draws an index when shuffle is on. A peek and the step after it share
// shuffle_choice_, so the song queued in advance is also the one that starts.
bool by_track_then_path(const Song& a, const Song& b) {
    if (a.track_num != b.track_num) return a.track_num < b.track_num;
    return a.filepath < b.filepath;  // byte order of UTF-8 is code-point order
}

}  // namespace

std::vector<std::string> ordered_album_names(const std::vector<Song>& songs, const KakasiConverter* kakasi) {
    std::vector<std::string> names;
    names.reserve(songs.size());
    for (const auto& s : songs) names.push_back(s.album);
    // Sorting must come first: unique drops only adjacent duplicates. It also fixes the order of
    // names inside each group.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    struct Group {
        std::string key;
        std::vector<std::string> names;
    };
    std::vector<Group> groups;
    std::map<std::string, std::size_t> group_of_category;
    for (auto& name : names) {
        const std::string cat = get_header_category(name, kakasi);
        // If the category is new, groups.size() is the index its group gets on the next line.
        // Indices stay valid when the vector grows, where pointers would not.
        auto [it, inserted] = group_of_category.try_emplace(cat, groups.size());
        if (inserted) groups.push_back({category_sort_key(cat), {}});
        groups[it->second].names.push_back(std::move(name));
    }
    // Stable, so categories with equal keys stay in the order in which their first album name
    // came.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.key < b.key; });

    std::vector<std::string> order;
    // The strings in names have been moved out, but its size is still the album count.
    order.reserve(names.size());
    for (auto& g : groups)
        for (auto& n : g.names) order.push_back(std::move(n));
    return order;
}

std::vector<Song> album_tracks(const std::vector<Song>& songs, const std::string& album_name) {
    std::vector<Song> tracks;
    for (const auto& s : songs)
        if (s.album == album_name) tracks.push_back(s);
    std::sort(tracks.begin(), tracks.end(), by_track_then_path);
    return tracks;
}

UniformIndex::UniformIndex() : engine_(std::random_device{}()) {}

std::size_t UniformIndex::below(std::size_t n) {
    // Both bounds are inclusive, hence n - 1; n must not be 0, as the subtraction would wrap
    // around.
    std::uniform_int_distribution<std::size_t> dist(0, n - 1);
    return dist(engine_);
}

PlayOrder::PlayOrder(PlaybackState& state, const ShownSongs& shown, const KakasiConverter* kakasi,
                     SongStarter& starter)
    : state_(state), shown_(shown), kakasi_(kakasi), starter_(starter), random_(own_random_) {}

PlayOrder::PlayOrder(PlaybackState& state, const ShownSongs& shown, const KakasiConverter* kakasi,
                     SongStarter& starter, RandomIndex& random)
    : state_(state), shown_(shown), kakasi_(kakasi), starter_(starter), random_(random) {}

std::vector<std::string> PlayOrder::get_ordered_album_list() const {
    return ordered_album_names(shown_.filtered_songs(), kakasi_);
}

std::vector<std::string> PlayOrder::get_current_active_playlist() const {
    const std::vector<Song> songs = shown_.filtered_songs();
    std::vector<std::string> paths;
    paths.reserve(songs.size());
    if (state_.playback_mode == PlaybackMode::ALBUM) {
        // Grouping once by album gives the same order as filtering the list
        // once per album, without the albums-times-songs cost.
        std::map<std::string, std::vector<const Song*>> by_album;
        // The pointers refer into songs, which must stay unchanged until the paths are copied out.
        for (const auto& s : songs) by_album[s.album].push_back(&s);
        for (const auto& album : ordered_album_names(songs, kakasi_)) {
            // Both lists come from the same songs, so the key exists and [] adds no empty album.
            auto& tracks = by_album[album];
            std::sort(tracks.begin(), tracks.end(),
                      [](const Song* a, const Song* b) { return by_track_then_path(*a, *b); });
            for (const Song* s : tracks) paths.push_back(s->filepath);
        }
    } else {
        for (const auto& s : songs) paths.push_back(s.filepath);
    }
    return paths;
}

void PlayOrder::play_music_by_item(const RowValues& row_values) {
    state_.playback_mode = PlaybackMode::LIST;
    // A real row always has its position text; an empty one is a row whose
    // songs the library no longer holds.
    if (row_values == RowValues{}) return;
    // The song information is the row's shown texts of the Song fields.
    Song info;
    for (const auto& c : SONG_COLUMNS)
        if (c.kind == ColumnKind::Field) c.field.set(info, row_values.value(c.key));
    starter_.start_song(row_values.filepath(), info);
}

void PlayOrder::play_album_by_name(const std::string& album_name) {
    // The mode changes even when the album has no shown songs and nothing starts.
    state_.playback_mode = PlaybackMode::ALBUM;
    const std::vector<Song> tracks = album_tracks(shown_.filtered_songs(), album_name);
    if (tracks.empty()) return;
    const Song& first = tracks.front();
    // The same texts a list row of this song shows.
    Song info;
    for (int c = 0; c < SONG_COLUMN_COUNT; ++c)
        if (SONG_COLUMNS[c].kind == ColumnKind::Field)
            SONG_COLUMNS[c].field.set(info, cell_text(first, c, 0));
    starter_.start_song(first.filepath, info);
}

void PlayOrder::play_next_song() { step(+1); }

void PlayOrder::play_prev_song() { step(-1); }

std::optional<std::string> PlayOrder::peek_next_song() {
    const std::vector<std::string> order = get_current_active_playlist();
    if (order.empty()) return std::nullopt;
    // A shuffled choice made now is the one the end of the song will take;
    // asked again, it stays while it is still in the play order.
    if (state_.is_shuffle && shuffle_choice_ &&
        std::find(order.begin(), order.end(), *shuffle_choice_) != order.end())
        return shuffle_choice_;
    const std::size_t target = target_index(order, +1);
    // Kept until the next step, which takes or discards it.
    if (state_.is_shuffle) shuffle_choice_ = order[target];
    return order[target];
}

// Needs a non-empty order. A current song that is missing or filtered out counts as index 0, so
// next gives index 1 and previous the last one.
std::size_t PlayOrder::target_index(const std::vector<std::string>& order, int direction) {
    const std::size_t n = order.size();
    // The direction plays no part here, and the current song may be drawn again. The modulo keeps
    // the index in range whatever the generator returns.
    if (state_.is_shuffle) return random_.below(n) % n;
    std::size_t current = 0;
    if (state_.current_file_path) {
        auto it = std::find(order.begin(), order.end(), *state_.current_file_path);
        if (it != order.end()) current = static_cast<std::size_t>(it - order.begin());
    }
    // Adding n first keeps the unsigned value from wrapping below zero: with 5 songs, previous
    // from 0 is (0 + 5 - 1) % 5 = 4.
    return direction > 0 ? (current + 1) % n : (current + n - 1) % n;
}

void PlayOrder::step(int direction) {
    const std::vector<std::string> order = get_current_active_playlist();
    std::optional<std::string> chosen;
    // Empties the stored choice before any return, so a step back or an empty order discards it
    // too.
    chosen.swap(shuffle_choice_);
    if (order.empty()) return;
    if (direction > 0 && state_.is_shuffle && chosen &&
        std::find(order.begin(), order.end(), *chosen) != order.end()) {
        // No song information goes along; the engine then looks the path up in the library.
        starter_.start_song(*chosen, std::nullopt);
        return;
    }
    starter_.start_song(order[target_index(order, direction)], std::nullopt);
}

}  // namespace velmora
