// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/song_database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include "song/song_fields.h"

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

// The songs table as version 1 made it; later columns come from schema steps.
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
constexpr const char* S3 = "SELECT filepath FROM songs";
constexpr const char* S5 = "SELECT thumb_b64 FROM songs WHERE filepath = ?";
constexpr const char* S6 = "UPDATE songs SET thumb_b64 = ? WHERE filepath = ?";
constexpr const char* S7 = "DELETE FROM songs WHERE folder_path = ?";
constexpr const char* S8 = "DELETE FROM songs";
// Through the index of the file states: the rows themselves, with their
// thumbnails in front of the states, are not read.
constexpr const char* S3_STATES =
    "SELECT filepath, id, file_mtime_ns, file_size FROM songs INDEXED BY songs_file_state";
constexpr const char* S3_FOLDER = "SELECT folder_path FROM songs WHERE filepath = ?";
constexpr const char* S10 = "UPDATE songs SET file_mtime_ns = ?, file_size = ? WHERE filepath = ?";
constexpr const char* S11 = "DELETE FROM songs WHERE filepath = ?";

// The statements that carry a whole song, made from STORED_FIELDS: the
// fields in the table's order, then the thumbnail and, where the table has
// them, the file state.
constexpr int FIELD_COUNT = static_cast<int>(STORED_FIELDS.size());

std::string joined(bool (*keep)(const StoredField&), const char* each, const char* between) {
    std::string out;
    for (const StoredField& f : STORED_FIELDS) {
        if (!keep(f)) continue;
        if (!out.empty()) out += between;
        out += f.column;
        out += each;
    }
    return out;
}
bool every_field(const StoredField&) { return true; }
bool updated_field(const StoredField& f) { return !f.identity; }

std::string placeholders(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

// The stored fields S2 reads: those of the first table always (a table
// without them is not ours and fails), a later one where its column is there.
std::vector<const StoredField*> fields_to_read(SQLite::Database& db) {
    std::unordered_set<std::string> columns;
    SQLite::Statement q(db, "SELECT name FROM pragma_table_info('songs')");
    while (q.executeStep()) columns.insert(q.getColumn(0).getString());
    std::vector<const StoredField*> out;
    for (const StoredField& f : STORED_FIELDS)
        if (f.since <= 1 || columns.count(std::string(f.column))) out.push_back(&f);
    return out;
}

// S2: these fields after the id, by id ascending; through the index of
// them when the library has it (one that could not be written may not).
std::string select_songs(const std::vector<const StoredField*>& fields, bool listing_index) {
    std::string sql = "SELECT id";
    for (const StoredField* f : fields) sql += ", " + std::string(f->column);
    return sql + (listing_index ? " FROM songs INDEXED BY songs_listing" : " FROM songs") +
           " ORDER BY id ASC";
}

bool has_listing_index(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'songs_listing'");
    return q.executeStep() && q.getColumn(0).getInt() == 1;
}
// S4, with the file state when `states`.
const std::string& insert_song(bool states) {
    static const std::string plain = "INSERT OR IGNORE INTO songs (" + joined(every_field, "", ", ") +
                                     ", thumb_b64) VALUES (" + placeholders(FIELD_COUNT + 1) + ")";
    static const std::string with_state = "INSERT OR IGNORE INTO songs (" + joined(every_field, "", ", ") +
                                          ", thumb_b64, file_mtime_ns, file_size) VALUES (" +
                                          placeholders(FIELD_COUNT + 3) + ")";
    return states ? with_state : plain;
}
// S9: every field but the identity, the thumbnail and the state, by path.
const std::string& update_song() {
    static const std::string sql = "UPDATE songs SET " + joined(updated_field, " = ?", ", ") +
                                   ", thumb_b64 = ?, file_mtime_ns = ?, file_size = ? WHERE filepath = ?";
    return sql;
}

// True when the table has the file-state columns of schema version 2 (a
// library that could not be written at start-up may lack them).
bool has_state_columns(SQLite::Database& db) {
    SQLite::Statement q(
        db, "SELECT count(*) FROM pragma_table_info('songs') WHERE name IN ('file_mtime_ns', 'file_size')");
    return q.executeStep() && q.getColumn(0).getInt() == 2;
}

// Runs a step's statements one by one. A column that is there already (a
// library whose version number was set back) is a step already taken.
void run_step(SQLite::Database& db, const std::string& sql) {
    std::size_t start = 0;
    while (start < sql.size()) {
        std::size_t end = sql.find(';', start);
        if (end == std::string::npos) end = sql.size();
        const std::string one = sql.substr(start, end - start);
        start = end + 1;
        if (one.find_first_not_of(" \n\t") == std::string::npos) continue;
        try {
            db.exec(one);
        } catch (const SQLite::Exception& e) {
            if (std::string(e.what()).rfind("duplicate column name", 0) != 0) throw;
        }
    }
}

void bind_field(SQLite::Statement& q, int index, const StoredField& f, const Song& s) {
    if (f.text)
        q.bind(index, f.text.of(s));
    else
        q.bind(index, static_cast<int64_t>(s.*f.number));
}

// The fields that `keep` selects, in table order, then the thumbnail, from
// parameter 1; gives the next parameter's index.
int bind_record(SQLite::Statement& q, const SongRecord& r, bool (*keep)(const StoredField&)) {
    int index = 1;
    for (const StoredField& f : STORED_FIELDS)
        if (keep(f)) bind_field(q, index++, f, r);
    q.bind(index++, r.thumb_b64.str());
    return index;
}

void run_and_reset(SQLite::Statement& q) {
    q.exec();
    q.reset();
    q.clearBindings();
}

// Text columns may hold NULL or non-text values in a table written by someone
// else; read them as text without throwing.
std::string text_of(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

// The same text without a copy; valid until the statement steps on.
std::string_view view_of(const SQLite::Column& c) {
    if (c.isNull()) return {};
    const char* text = c.getText();
    return {text, static_cast<std::size_t>(c.getBytes())};
}

}  // namespace

SongDatabase::SongDatabase(std::string db_file, int busy_timeout_ms)
    : db_file_(std::move(db_file)), busy_timeout_ms_(busy_timeout_ms) {}

const std::vector<SchemaStep>& schema_steps() {
    static const std::vector<SchemaStep> steps(SCHEMA_STEPS.begin(), SCHEMA_STEPS.end());
    return steps;
}

void SongDatabase::init_db(const std::vector<SchemaStep>& steps) const {
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        // IMMEDIATE: two programs starting at once do not both migrate.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(S1);
        // A table of another shape is not ours to change: it is read as it is
        // (and fails where it lacks what the statements need).
        if (db.execAndGet("SELECT count(*) FROM pragma_table_info('songs') WHERE name IN ('id', 'filepath', "
                          "'folder_path', 'title', 'album', 'artist', 'genre', 'track_num', 'album_cat', "
                          "'thumb_b64')")
                .getInt() != 10)
            return;
        const int from = db.execAndGet("PRAGMA user_version").getInt();
        int version = from;
        try {
            for (const SchemaStep& step : steps) {
                if (step.to <= version) continue;
                if (step.sql && *step.sql) run_step(db, step.sql);
                version = step.to;
            }
            if (version == from) return;
            db.exec("PRAGMA user_version = " + std::to_string(version));
            tx.commit();
        } catch (const SQLite::Exception& e) {
            // A library that cannot be written (read-only file or medium)
            // still opens as it is: its steps are rolled back, and the scans
            // that would store into it say that they cannot.
            if ((e.getErrorCode() & 0xff) != SQLITE_READONLY) throw;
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
        const std::vector<const StoredField*> fields = fields_to_read(db);
        SQLite::Statement q(db, select_songs(fields, has_listing_index(db)));
        std::vector<Song> out;
        // Sized first: growing a million records would hold two copies at
        // once. The span of the ids bounds the count without counting the rows.
        if (SQLite::Statement n(db, "SELECT (SELECT max(id) FROM songs) - (SELECT min(id) FROM songs) + 1");
            n.executeStep() && !n.getColumn(0).isNull())
            out.reserve(
                static_cast<std::size_t>(std::clamp<std::int64_t>(n.getColumn(0).getInt64(), 0, 1 << 26)));
        // Neighbouring rows mostly share their folder, album, artist and
        // heading: the last value of each such field is taken again without
        // asking the program's table of shared texts.
        std::vector<PooledText> last(fields.size());
        while (q.executeStep()) {
            Song s;
            s.id = q.getColumn(0).getInt64();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const StoredField& f = *fields[i];
                const SQLite::Column c = q.getColumn(static_cast<int>(i) + 1);
                if (f.text.pooled) {
                    const std::string_view v = view_of(c);
                    if (v != last[i].view()) last[i] = PooledText(v);
                    s.*f.text.pooled = last[i];
                } else if (f.text) {
                    s.*f.text.plain = text_of(c);
                } else {
                    s.*f.number = c.getInt64();
                }
            }
            s.original_idx = s.id;
            out.push_back(std::move(s));
        }
        // Ids left free by removals: not kept as room for records.
        if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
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

std::unordered_map<std::string, StoredFile> SongDatabase::read_stored_files() const {
    return busy_aware([&] {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        const bool states = has_state_columns(db);
        SQLite::Statement q(db, states ? S3_STATES : "SELECT filepath, id FROM songs");
        std::unordered_map<std::string, StoredFile> out;
        // Sized once rather than rehashed as it grows (the span of the ids bounds the count).
        if (SQLite::Statement n(db, "SELECT (SELECT max(id) FROM songs) - (SELECT min(id) FROM songs) + 1");
            n.executeStep() && !n.getColumn(0).isNull())
            out.reserve(
                static_cast<std::size_t>(std::clamp<std::int64_t>(n.getColumn(0).getInt64(), 0, 1 << 26)));
        while (q.executeStep()) {
            StoredFile f;
            f.id = q.getColumn(1).getInt64();
            if (states && !q.getColumn(2).isNull() && !q.getColumn(3).isNull())
                f.state = FileState{q.getColumn(2).getInt64(), q.getColumn(3).getInt64()};
            out.emplace(text_of(q.getColumn(0)), std::move(f));
        }
        return out;
    });
}

std::vector<std::string> SongDatabase::read_folder_paths(const std::vector<std::string>& filepaths) const {
    return busy_aware([&] {
        auto db = open_db(db_file_, false, busy_timeout_ms_);
        SQLite::Statement q(db, S3_FOLDER);
        std::vector<std::string> out;
        out.reserve(filepaths.size());
        for (const auto& p : filepaths) {
            q.bind(1, p);
            out.push_back(q.executeStep() ? text_of(q.getColumn(0)) : std::string());
            q.reset();
        }
        return out;
    });
}

void SongDatabase::apply_sync(const SyncBatch& batch) const {
    if (batch.empty()) return;
    const RowWriteMark mark;
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        // Without the state columns (a library that could not take the schema
        // step) only plain inserts are possible; they fail as its writes do.
        if (!has_state_columns(db)) {
            std::vector<SongRecord> plain;
            for (const auto& [r, st] : batch.inserts) plain.push_back(r);
            SQLite::Transaction tx(db);
            SQLite::Statement ins(db, insert_song(false));
            for (const auto& r : plain) {
                bind_record(ins, r, every_field);
                run_and_reset(ins);
            }
            tx.commit();
            return;
        }
        without_rewriting_freed_pages(db);
        SQLite::Transaction tx(db);
        if (!batch.inserts.empty()) {
            SQLite::Statement ins(db, insert_song(true));
            for (const auto& [r, st] : batch.inserts) {
                const int next = bind_record(ins, r, every_field);
                ins.bind(next, static_cast<int64_t>(st.mtime_ns));
                ins.bind(next + 1, static_cast<int64_t>(st.size));
                run_and_reset(ins);
            }
        }
        if (!batch.updates.empty()) {
            SQLite::Statement up(db, update_song());
            for (const auto& [r, st] : batch.updates) {
                const int next = bind_record(up, r, updated_field);
                up.bind(next, static_cast<int64_t>(st.mtime_ns));
                up.bind(next + 1, static_cast<int64_t>(st.size));
                up.bind(next + 2, r.filepath);
                run_and_reset(up);
            }
        }
        if (!batch.adopt_states.empty()) {
            SQLite::Statement up(db, S10);
            for (const auto& [path, st] : batch.adopt_states) {
                up.bind(1, static_cast<int64_t>(st.mtime_ns));
                up.bind(2, static_cast<int64_t>(st.size));
                up.bind(3, path);
                run_and_reset(up);
            }
        }
        if (!batch.deletes.empty()) {
            SQLite::Statement del(db, S11);
            for (const auto& path : batch.deletes) {
                del.bind(1, path);
                run_and_reset(del);
            }
        }
        tx.commit();
    });
}

void SongDatabase::insert_batch(const std::vector<SongRecord>& records) const {
    const RowWriteMark mark;
    return busy_aware([&] {
        auto db = open_db(db_file_, true, busy_timeout_ms_);
        SQLite::Transaction tx(db);
        SQLite::Statement ins(db, insert_song(false));
        for (const auto& r : records) {
            bind_record(ins, r, every_field);
            run_and_reset(ins);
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
