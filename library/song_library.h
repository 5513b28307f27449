// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory library: all songs without thumbnails, in ascending id.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/library_events.h"
#include "library/song_database.h"
#include "song/song.h"

namespace velmora {

// The read half of a load: made on any thread (it touches only the database),
// taken on the user-interface thread by SongLibrary::adopt.
struct SongsRead {
    std::uint64_t base_generation = 0;  // the library's generation when the read began
    RowsStamp stamp;
    std::vector<Song> songs;
};

class SongLibrary {
public:
    explicit SongLibrary(const SongDatabase& db) : db_(db) {}

    // Reloads from the database; on failure throws and keeps the old list.
    // The user-interface thread passes a short busy wait and, on DatabaseBusy,
    // tries again later.
    void load_songs_from_db(int busy_timeout_ms = SongDatabase::BUSY_TIMEOUT_MS);
    // A load in two halves, so that the read can run on a worker thread.
    // read_songs throws on failure; adopt takes the read unless the library
    // was reloaded since base_generation (then the read is stale and dropped,
    // and adopt returns false).
    static SongsRead read_songs(const SongDatabase& db, std::uint64_t base_generation,
                                int busy_timeout_ms = SongDatabase::BUSY_TIMEOUT_MS);
    bool adopt(SongsRead&& read);
    const std::vector<Song>& all_songs_data() const { return *all_songs_data_; }
    // The same list, held for a worker thread: it stays as it is (and alive)
    // after a reload replaces it here, so the worker may read it meanwhile.
    std::shared_ptr<const std::vector<Song>> shared_songs() const { return all_songs_data_; }
    // Counts the reloads: pointers into all_songs_data hold while it stays the same.
    std::uint64_t generation() const { return generation_; }
    // True when no rows were written since the last successful load, so a
    // reload would give the same list.
    bool matches_database() const;
    // What the last successful load changed against the list before it.
    const SongsDiff& last_diff() const { return last_diff_; }
    // First song whose path equals filepath exactly.
    std::optional<Song> get_song_by_filepath(const std::string& filepath) const;

    const SongDatabase& db() const { return db_; }

private:
    const SongDatabase& db_;
    std::shared_ptr<std::vector<Song>> all_songs_data_ = std::make_shared<std::vector<Song>>();
    std::uint64_t generation_ = 0;
    std::optional<RowsStamp> loaded_stamp_;
    SongsDiff last_diff_;
};

}  // namespace velmora
