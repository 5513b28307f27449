// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every statement the program issues against the songs table. Each call opens
// its own connection, runs, commits if it wrote, and closes. A connection
// waits up to its busy timeout for a lock held elsewhere: 5 s by default, for
// the workers; the user-interface thread uses UI_BUSY_TIMEOUT_MS and tries
// again later instead.
// Errors are thrown as std::exception (DatabaseBusy when the wait ran out);
// callers decide how to treat them.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "song/song.h"

namespace velmora {

// One step of the schema: run on a database at version `to - 1` (PRAGMA
// user_version), it brings it to `to`. Version 1 is the ten-column table the
// program has always made, so its step has nothing to run. A later column is
// a new step (an ALTER TABLE), so that an existing library is brought up to
// date at start-up rather than failing the statements that need the column.
// Version 2 adds each file's modification time and size, so that a scan can
// tell which stored files changed without reading them, and an index of
// them, so that reading them does not read the rows' thumbnails. Version 3
// indexes what a load reads, for the same reason: a row's thumbnail fills
// most of its page, so the load reads the index, a few percent of the file.
struct SchemaStep {
    int to;
    const char* sql;  // empty: nothing to change but the version
};
inline constexpr std::array SCHEMA_STEPS{
    SchemaStep{1, ""},  // the table of S1 as every earlier run made it
    SchemaStep{2,
               "ALTER TABLE songs ADD COLUMN file_mtime_ns INTEGER; ALTER TABLE songs ADD COLUMN file_size "
               "INTEGER; "
               "CREATE INDEX IF NOT EXISTS songs_file_state ON songs (filepath, file_mtime_ns, file_size)"},
    SchemaStep{3,
               "CREATE INDEX IF NOT EXISTS songs_listing ON songs (id, filepath, folder_path, title, album, "
               "artist, genre, track_num, album_cat)"},
};
inline constexpr int SCHEMA_VERSION = SCHEMA_STEPS.back().to;
// The program's steps, in ascending order, the last one reaching SCHEMA_VERSION.
const std::vector<SchemaStep>& schema_steps();

// The database stayed locked by another connection for the whole busy wait.
class DatabaseBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tells whether the rows may have changed: every write of rows by this
// process moves `process_writes`, every commit to the file by anyone moves the
// file's own change counter (no value when the file could not be read).
struct RowsStamp {
    std::uint64_t process_writes = 0;
    std::optional<std::uint32_t> file_counter;
    bool operator==(const RowsStamp&) const = default;
};

// What a scan compares: the file's modification time (nanoseconds since the
// epoch) and size in bytes, as stat gives them.
struct FileState {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    bool operator==(const FileState&) const = default;
};

// A stored row as a scan sees it. `state` is empty for rows stored before
// the schema step (or by a caller that had none).
struct StoredFile {
    std::int64_t id = 0;
    std::optional<FileState> state;
};

// All the writes of one scan, run in one transaction.
struct SyncBatch {
    // S4 with the file's state.
    std::vector<std::pair<SongRecord, FileState>> inserts;
    // S9: a changed file read again, its row updated in place (same id;
    // folder_path kept).
    std::vector<std::pair<SongRecord, FileState>> updates;
    // S10: the state of a row that had none, taken without reading the file.
    std::vector<std::pair<std::string, FileState>> adopt_states;
    // S11: rows of files that are gone.
    std::vector<std::string> deletes;
    bool empty() const {
        return inserts.empty() && updates.empty() && adopt_states.empty() && deletes.empty();
    }
};

class SongDatabase {
public:
    static constexpr int BUSY_TIMEOUT_MS = 5000;
    static constexpr int UI_BUSY_TIMEOUT_MS = 100;

    explicit SongDatabase(std::string db_file, int busy_timeout_ms = BUSY_TIMEOUT_MS);

    const std::string& file() const { return db_file_; }
    int busy_timeout_ms() const { return busy_timeout_ms_; }
    // The same file with another busy wait.
    SongDatabase with_busy_timeout(int ms) const { return SongDatabase(db_file_, ms); }

    // S1: create table songs if none of that name exists; then the schema
    // steps above the database's version, all in one transaction. A database
    // of a later version than any step is left as it is.
    void init_db() const { init_db(schema_steps()); }
    void init_db(const std::vector<SchemaStep>& steps) const;
    // PRAGMA user_version.
    int schema_version() const;
    // S2: every row without its thumbnail, by id ascending.
    std::vector<Song> read_all_songs() const;
    // S3: every stored file path.
    std::unordered_set<std::string> read_all_filepaths() const;
    // S3 with the id and file state of every row (a table without the state
    // columns gives no states). Reads the index of the states, not the rows.
    std::unordered_map<std::string, StoredFile> read_stored_files() const;
    // The folder_path of each path ("" for a path not stored).
    std::vector<std::string> read_folder_paths(const std::vector<std::string>& filepaths) const;
    // S4 for every record, in one transaction: stored entirely or not at all.
    void insert_batch(const std::vector<SongRecord>& records) const;
    // A scan's inserts, updates, states and deletes, all or nothing.
    void apply_sync(const SyncBatch& batch) const;
    // S5: the stored thumbnail text of a path, or no value when no row matches.
    std::optional<std::string> read_thumbnail(const std::string& filepath) const;
    // S6: store a thumbnail for a path.
    void write_thumbnail(const std::string& filepath, const std::string& thumb_b64) const;
    // S7: delete the rows of one registered folder.
    void delete_folder(const std::string& folder_path) const;
    // S8: delete every row.
    void delete_all() const;
    // Taken before a read, equal afterwards only when no rows were written in between.
    RowsStamp rows_stamp() const;

private:
    std::string db_file_;
    int busy_timeout_ms_;
};

}  // namespace velmora
