// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/song_library.h"

namespace velmora {

void SongLibrary::load_songs_from_db(int busy_timeout_ms) {
    adopt(read_songs(db_, generation_, busy_timeout_ms));  // throws before anything is replaced
}

SongsRead SongLibrary::read_songs(const SongDatabase& db, std::uint64_t base_generation,
                                  int busy_timeout_ms) {
    SongsRead read;
    read.base_generation = base_generation;
    read.stamp = db.rows_stamp();  // before the read: a write meanwhile makes it stale
    read.songs = db.with_busy_timeout(busy_timeout_ms).read_all_songs();
    return read;
}

namespace {

// Both lists are in ascending id: one merge pass. The removed records are
// moved out of `before` unless a worker still reads it.
SongsDiff diff_by_id(std::vector<Song>& before, bool before_shared, const std::vector<Song>& after) {
    SongsDiff d;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && before[i].id < after[j].id)) {
            if (before_shared)
                d.removed.push_back(before[i++]);
            else
                d.removed.push_back(std::move(before[i++]));
        } else if (i == before.size() || after[j].id < before[i].id) {
            d.added.push_back(after[j++].id);
        } else {
            if (!(before[i] == after[j])) d.changed.push_back(after[j].id);
            ++i;
            ++j;
        }
    }
    return d;
}

}  // namespace

bool SongLibrary::adopt(SongsRead&& read) {
    if (read.base_generation != generation_) return false;
    last_diff_ = diff_by_id(*all_songs_data_, all_songs_data_.use_count() > 1, read.songs);
    all_songs_data_ = std::make_shared<std::vector<Song>>(std::move(read.songs));
    ++generation_;
    loaded_stamp_ = read.stamp;
    return true;
}

bool SongLibrary::matches_database() const {
    return loaded_stamp_ && loaded_stamp_->file_counter && *loaded_stamp_ == db_.rows_stamp();
}

std::optional<Song> SongLibrary::get_song_by_filepath(const std::string& filepath) const {
    for (const auto& s : *all_songs_data_)
        if (s.filepath == filepath) return s;
    return std::nullopt;
}

}  // namespace velmora
