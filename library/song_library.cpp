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

bool SongLibrary::adopt(SongsRead&& read) {
    if (read.base_generation != generation_) return false;
    all_songs_data_ = std::move(read.songs);
    ++generation_;
    loaded_stamp_ = read.stamp;
    return true;
}

bool SongLibrary::matches_database() const {
    return loaded_stamp_ && loaded_stamp_->file_counter && *loaded_stamp_ == db_.rows_stamp();
}

std::optional<Song> SongLibrary::get_song_by_filepath(const std::string& filepath) const {
    for (const auto& s : all_songs_data_)
        if (s.filepath == filepath) return s;
    return std::nullopt;
}

}  // namespace velmora
