// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/cover_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace velmora {

std::optional<FileStamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_size)};
}

namespace {

// SQLite lets one writer in at a time and makes the others wait at most
// BUSY_MS; the cover threads of this process take turns here instead, so
// that no batch of cards is dropped for having waited too long.
std::mutex& writer_turn() {
    static std::mutex m;
    return m;
}

}  // namespace

struct CoverCache::Db {
    SQLite::Database db;
    SQLite::Statement find;
    SQLite::Statement read;
    explicit Db(const std::string& file)
        : db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, BUSY_MS),
          find((prepare(db), db),
               "SELECT id, length(cover) FROM covers "
               "WHERE path = ? AND side = ? AND mtime_ns = ? AND size = ?"),
          read(db, "SELECT cover FROM covers WHERE id = ?") {}
    // Readers never wait for the writer with a write-ahead log; a writer
    // waits for another at most this long.
    static constexpr int BUSY_MS = 2000;
    // The form of the cover bytes (covers/cover_sizes.h): 2, the card's
    // pixels exactly as PNG.
    static constexpr int FORM = 2;
    static void prepare(SQLite::Database& db) {
        const std::lock_guard turn(writer_turn());
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("PRAGMA synchronous = NORMAL");
        // Lookups touch each page about once: a small page cache per
        // connection, of which there is one per cover thread.
        db.exec("PRAGMA cache_size = -256");
        // Rows of another form of card (an older build's) are made again;
        // one connection at a time looks, so none drops another's new rows.
        db.exec("BEGIN IMMEDIATE");
        try {
            if (db.execAndGet("PRAGMA user_version").getInt() != FORM) {
                db.exec("DROP TABLE IF EXISTS covers");
                db.exec("PRAGMA user_version = " + std::to_string(FORM));
            }
            db.exec(
                "CREATE TABLE IF NOT EXISTS covers ("
                "id INTEGER PRIMARY KEY, path TEXT NOT NULL, side INTEGER NOT NULL, "
                "mtime_ns INTEGER NOT NULL, size INTEGER NOT NULL, cover BLOB, "
                "UNIQUE (path, side))");
            db.exec("COMMIT");
        } catch (...) {
            try {
                db.exec("ROLLBACK");
            } catch (...) {
                // the error that counts is the first
            }
            throw;
        }
    }
};

namespace {

// The cache's bytes are decoded as images and its rows decide what is read
// again, so only a file of our own that nobody else can write is used; a
// missing one is made. The same holds for SQLite's companions beside it.
bool is_ours_or_absent(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
}

bool may_use(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (!is_ours_or_absent(file + suffix)) return false;
    return true;
}

}  // namespace

CoverCache::CoverCache(std::string file) : file_(std::move(file)) {}
CoverCache::~CoverCache() = default;

bool CoverCache::open() {
    if (db_) return true;
    if (failed_ || file_.empty()) return false;
    if (!may_use(file_)) {
        failed_ = true;
        return false;
    }
    try {
        db_ = std::make_unique<Db>(file_);
    } catch (const std::exception&) {
        failed_ = true;  // a read-only folder, a damaged file: no cache this run
    }
    return db_ != nullptr;
}

std::optional<CachedCover> CoverCache::find(const std::string& path, int side, const FileStamp& stamp) {
    if (!open()) return std::nullopt;
    try {
        auto& q = db_->find;
        q.reset();
        q.bind(1, path);
        q.bind(2, side);
        q.bind(3, static_cast<std::int64_t>(stamp.mtime_ns));
        q.bind(4, static_cast<std::int64_t>(stamp.size));
        if (!q.executeStep()) return std::nullopt;
        return CachedCover{q.getColumn(0).getInt64(), q.getColumn(1).getInt64() > 0};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::optional<CachedCover>> CoverCache::store(const std::vector<Entry>& entries, int side) {
    std::vector<std::optional<CachedCover>> out(entries.size());
    if (entries.empty() || !open()) return out;
    try {
        const std::lock_guard turn(writer_turn());
        SQLite::Transaction tx(db_->db);
        SQLite::Statement put(db_->db,
                              "INSERT INTO covers (path, side, mtime_ns, size, cover) VALUES (?, ?, ?, ?, ?) "
                              "ON CONFLICT (path, side) DO UPDATE SET mtime_ns = excluded.mtime_ns, "
                              "size = excluded.size, cover = excluded.cover RETURNING id");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            put.reset();
            put.bind(1, e.path);
            put.bind(2, side);
            put.bind(3, static_cast<std::int64_t>(e.stamp.mtime_ns));
            put.bind(4, static_cast<std::int64_t>(e.stamp.size));
            put.bind(5, e.cover.constData(), static_cast<int>(e.cover.size()));
            if (put.executeStep()) out[i] = CachedCover{put.getColumn(0).getInt64(), !e.cover.isEmpty()};
            while (put.executeStep()) {
            }
        }
        tx.commit();
    } catch (const std::exception&) {
        return std::vector<std::optional<CachedCover>>(entries.size());  // rolled back: nothing stored
    }
    return out;
}

QByteArray CoverCache::read(std::int64_t id) {
    if (!open()) return {};
    try {
        auto& q = db_->read;
        q.reset();
        q.bind(1, static_cast<std::int64_t>(id));
        if (!q.executeStep()) return {};
        const SQLite::Column c = q.getColumn(0);
        return QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes());
    } catch (const std::exception&) {
        return {};
    }
}

std::size_t CoverCache::prune(const std::unordered_set<std::string>& keep) {
    if (!open()) return 0;
    try {
        std::vector<std::int64_t> gone;
        {
            SQLite::Statement all(db_->db, "SELECT id, path FROM covers");
            while (all.executeStep())
                if (!keep.count(all.getColumn(1).getString())) gone.push_back(all.getColumn(0).getInt64());
        }
        if (gone.empty()) return 0;
        const std::lock_guard turn(writer_turn());
        SQLite::Transaction tx(db_->db);
        SQLite::Statement del(db_->db, "DELETE FROM covers WHERE id = ?");
        for (std::int64_t id : gone) {
            del.reset();
            del.bind(1, static_cast<std::int64_t>(id));
            del.exec();
        }
        tx.commit();
        return gone.size();
    } catch (const std::exception&) {
        return 0;
    }
}

std::size_t CoverCache::row_count() {
    if (!open()) return 0;
    try {
        return static_cast<std::size_t>(db_->db.execAndGet("SELECT count(*) FROM covers").getInt64());
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace velmora
