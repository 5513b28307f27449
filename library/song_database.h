#pragma once
// Every statement the program issues against the songs table. Each call opens
// its own connection (5 s busy wait), runs, commits if it wrote, and closes.
// Errors are thrown as std::exception; callers decide how to treat them.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "library/song.h"

namespace velmora {

class SongDatabase {
public:
    explicit SongDatabase(std::string db_file);

    const std::string& file() const { return db_file_; }

    // S1: create table songs if none of that name exists.
    void init_db() const;
    // S2: every row without its thumbnail, by id ascending.
    std::vector<Song> read_all_songs() const;
    // S3: every stored file path.
    std::unordered_set<std::string> read_all_filepaths() const;
    // S4 for every record, in one transaction: stored entirely or not at all.
    void insert_batch(const std::vector<SongRecord>& records) const;
    // S5: the stored thumbnail text of a path, or no value when no row matches.
    std::optional<std::string> read_thumbnail(const std::string& filepath) const;
    // S6: store a thumbnail for a path.
    void write_thumbnail(const std::string& filepath, const std::string& thumb_b64) const;
    // S7: delete the rows of one registered folder.
    void delete_folder(const std::string& folder_path) const;
    // S8: delete every row.
    void delete_all() const;

    static constexpr int BUSY_TIMEOUT_MS = 5000;

private:
    std::string db_file_;
};

}  // namespace velmora
