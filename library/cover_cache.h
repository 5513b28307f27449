// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Album covers made once and kept on disk: an SQLite file next to the song
// database ("cover_cache.db" in the working directory), one row per audio file
// and pixel size, holding the cover bytes exactly as the grid decodes them
// (empty bytes: the file has no usable cover). A row counts only while the
// file's modification time and size are those it was made from, so a changed
// file is read again; rows of files that left the library are pruned.
//
//   covers(id INTEGER PRIMARY KEY, path TEXT, side INTEGER, mtime_ns INTEGER,
//          size INTEGER, cover BLOB, UNIQUE (path, side))
//   PRAGMA user_version: the form of the cover bytes; a file of another form
//   is emptied on opening (its covers are made again).
//
// Every call catches its own failures: a cache that cannot be opened or
// written is a cache that misses, never an error. A file (or its -wal,
// -shm, -journal) that is a link, another user's, writable by others or not
// readable and writable by us is not opened: it misses, and stays as it is.
// One object per thread.
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

inline constexpr const char* COVER_CACHE_FILE = "cover_cache.db";

// What identifies the content of an audio file for the cache.
struct FileStamp {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
// No value when the file cannot be looked at (then nothing is cached for it).
std::optional<FileStamp> stamp_of(const std::string& path);

// A row found for a file: its id (to read the bytes later) and whether it
// holds a cover.
struct CachedCover {
    std::int64_t id = 0;
    bool has_cover = false;
};

class CoverCache {
public:
    // Opens (and creates) the file lazily on first use.
    explicit CoverCache(std::string file);
    ~CoverCache();
    CoverCache(const CoverCache&) = delete;
    CoverCache& operator=(const CoverCache&) = delete;

    const std::string& file() const { return file_; }

    // The row of `path` at `side` pixels when it was made from this stamp.
    std::optional<CachedCover> find(const std::string& path, int side, const FileStamp& stamp);
    struct Entry {
        std::string path;
        FileStamp stamp;
        QByteArray cover;  // empty: no cover
    };
    // Stores the entries in one transaction (replacing older rows of the same
    // path and side); gives each one's row, or no value where it failed.
    std::vector<std::optional<CachedCover>> store(const std::vector<Entry>& entries, int side);
    // The bytes of a row; empty when it is gone or holds no cover.
    QByteArray read(std::int64_t id);
    // Deletes the rows of every path not in `keep`; the number deleted.
    std::size_t prune(const std::unordered_set<std::string>& keep);
    std::size_t row_count();

private:
    struct Db;
    bool open();
    std::string file_;
    std::unique_ptr<Db> db_;
    bool failed_ = false;
};

}  // namespace velmora
