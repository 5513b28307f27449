#include "library/song_library.h"

namespace velmora {

void SongLibrary::load_songs_from_db(int busy_timeout_ms) {
    const RowsStamp stamp = db_.rows_stamp();  // before the read: a write meanwhile makes it stale
    auto fresh =
        db_.with_busy_timeout(busy_timeout_ms).read_all_songs();  // throws before anything is replaced
    all_songs_data_ = std::move(fresh);
    ++generation_;
    loaded_stamp_ = stamp;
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
