#include "library/song_database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace velmora {

namespace {

std::atomic<std::uint64_t> g_row_writes{0};

// Moved once a write of rows is over, whether it committed or not, so that a
// stamp taken before it never matches one taken after.
struct RowWriteMark {
    ~RowWriteMark() { g_row_writes.fetch_add(1); }
};

// SQLite opens whatever the name leads to and a FIFO there blocks its first
// read for ever: only a regular file (or none yet, to be created) is opened.
void require_regular_file(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;  // missing: SQLite creates it or reports
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file: '" + file + "'");
}

SQLite::Database open_db(const std::string& file, bool write, int busy_timeout_ms) {
    require_regular_file(file);
    const int flags = write ? (SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) : SQLite::OPEN_READWRITE;
    return SQLite::Database(file, flags, busy_timeout_ms);
}

// SQLite as Debian builds it overwrites every freed page with zeros, which
// makes a delete journal and then rewrite all of the deleted thumbnails: at
// 100,000 songs 2.6 GB of writes, which stall every other file write on the
// disk (the settings saves of the window among them). FAST still clears
// deleted cells inside pages that are written anyway, at no extra I/O.
void without_rewriting_freed_pages(SQLite::Database& db) { db.exec("PRAGMA secure_delete = FAST"); }

// Runs one operation; a lock that outlasted the busy wait comes out as
// DatabaseBusy, so that callers can tell "try again later" from a fault.
template <typename F>
auto busy_aware(F&& op) -> decltype(op()) {
    try {
        return op();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw DatabaseBusy(e.what());
        throw;
    }
}

constexpr const char* S1 =
    "CREATE TABLE IF NOT EXISTS songs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "filepath TEXT UNIQUE, "
    "folder_path TEXT, "
    "title TEXT, "
    "album TEXT, "
    "artist TEXT, "
    "genre TEXT, "
    "track_num INTEGER, "
    "album_cat TEXT, "
    "thumb_b64 TEXT)";
constexpr const char* S2 =
    "SELECT id, filepath, folder_path, title, album, artist, genre, track_num, album_cat "
    "FROM songs ORDER BY id ASC";
constexpr const char* S3 = "SELECT filepath FROM songs";
constexpr const char* S4 =
    "INSERT OR IGNORE INTO songs "
    "(filepath, folder_path, title, album, artist, genre, track_num, album_cat, thumb_b64) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* S5 = "SELECT thumb_b64 FROM songs WHERE filepath = ?";
constexpr const char* S6 = "UPDATE songs SET thumb_b64 = ? WHERE filepath = ?";
constexpr const char* S7 = "DELETE FROM songs WHERE folder_path = ?";
constexpr const char* S8 = "DELETE FROM songs";

// Text columns may hold NULL or non-text values in a table written by someone
// else; read them as text without throwing.
std::string text_of(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

SongDatabase::SongDatabase(std::string db_file, int busy_timeout_ms)
    : db_file_(std::move(db_file)), busy_timeout_ms_(busy_timeout_ms) {}

const std::vector<SchemaStep>& schema_steps() {
    static const std::vector<SchemaStep> steps = {
        {1, ""},  // the table of S1 as every earlier run made it
    };
    return steps;
}

void SongDatabase::init_db(const std::vector<SchemaStep>& steps) const {
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        // IMMEDIATE: two programs starting at once do not both migrate.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(S1);
        const int from = db.execAndGet("PRAGMA user_version").getInt();
        int version = from;
        bool changed_table = false;
        for (const SchemaStep& step : steps) {
            if (step.to <= version) continue;
            if (step.sql && *step.sql) {
                db.exec(step.sql);
                changed_table = true;
            }
            version = step.to;
        }
        if (version == from) return;
        try {
            db.exec("PRAGMA user_version = " + std::to_string(version));
            tx.commit();
        } catch (const SQLite::Exception& e) {
            // A library that cannot be written (read-only file or medium)
            // still opens when only its version number was to change.
            if ((e.getErrorCode() & 0xff) != SQLITE_READONLY || changed_table) throw;
        }
    });
}

int SongDatabase::schema_version() const {
    return busy_aware([&] {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        return db.execAndGet("PRAGMA user_version").getInt();
    });
}

std::vector<Song> SongDatabase::read_all_songs() const {
    return busy_aware([&] {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        SQLite::Statement q(db, S2);
        std::vector<Song> out;
        while (q.executeStep()) {
            Song s;
            s.id = q.getColumn(0).getInt64();
            s.filepath = text_of(q.getColumn(1));
            s.folder_path = text_of(q.getColumn(2));
            s.title = text_of(q.getColumn(3));
            s.album = text_of(q.getColumn(4));
            s.artist = text_of(q.getColumn(5));
            s.genre = text_of(q.getColumn(6));
            s.track_num = q.getColumn(7).getInt64();
            s.album_cat = text_of(q.getColumn(8));
            s.original_idx = s.id;
            out.push_back(std::move(s));
        }
        return out;
    });
}

std::unordered_set<std::string> SongDatabase::read_all_filepaths() const {
    return busy_aware([&] {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        SQLite::Statement q(db, S3);
        std::unordered_set<std::string> out;
        while (q.executeStep()) out.insert(text_of(q.getColumn(0)));
        return out;
    });
}

void SongDatabase::insert_batch(const std::vector<SongRecord>& records) const {
    const RowWriteMark mark;
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        SQLite::Transaction tx(db);
        SQLite::Statement ins(db, S4);
        for (const auto& r : records) {
            ins.bind(1, r.filepath);
            ins.bind(2, r.folder_path);
            ins.bind(3, r.title);
            ins.bind(4, r.album);
            ins.bind(5, r.artist);
            ins.bind(6, r.genre);
            ins.bind(7, static_cast<int64_t>(r.track_num));
            ins.bind(8, r.album_cat);
            ins.bind(9, r.thumb_b64.str());
            ins.exec();
            ins.reset();
            ins.clearBindings();
        }
        tx.commit();
    });
}

std::optional<std::string> SongDatabase::read_thumbnail(const std::string& filepath) const {
    return busy_aware([&]() -> std::optional<std::string> {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        SQLite::Statement q(db, S5);
        q.bind(1, filepath);
        if (!q.executeStep()) return std::nullopt;
        return text_of(q.getColumn(0));
    });
}

void SongDatabase::write_thumbnail(const std::string& filepath, const std::string& thumb_b64) const {
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        SQLite::Statement q(db, S6);
        q.bind(1, thumb_b64);
        q.bind(2, filepath);
        q.exec();
    });
}

void SongDatabase::delete_folder(const std::string& folder_path) const {
    const RowWriteMark mark;
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        without_rewriting_freed_pages(db);
        SQLite::Statement q(db, S7);
        q.bind(1, folder_path);
        q.exec();
    });
}

void SongDatabase::delete_all() const {
    const RowWriteMark mark;
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        without_rewriting_freed_pages(db);
        db.exec(S8);
    });
}

RowsStamp SongDatabase::rows_stamp() const {
    RowsStamp stamp;
    stamp.process_writes = g_row_writes.load();
    // Bytes 24-27 of the file header: the change counter, big-endian, moved by
    // every transaction that writes.
    std::ifstream in(db_file_, std::ios::binary);
    unsigned char header[28];
    if (in.read(reinterpret_cast<char*>(header), sizeof header))
        stamp.file_counter = (std::uint32_t(header[24]) << 24) | (std::uint32_t(header[25]) << 16) |
                             (std::uint32_t(header[26]) << 8) | std::uint32_t(header[27]);
    return stamp;
}

}  // namespace velmora
