// SPDX-License-Identifier: GPL-3.0-or-later
// The song database and the in-memory library: ids, insert-or-ignore,
// all-or-nothing batches, exact look-up, and tables made by an earlier run.
#include "library/song_database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "library/song_library.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

SongRecord rec(const std::string& path, const std::string& folder = "/m", const std::string& title = "t") {
    SongRecord r;
    r.filepath = path;
    r.folder_path = folder;
    r.title = title;
    r.album = "Unknown";
    r.artist = "Unknown";
    r.genre = "Unknown";
    r.album_cat = "U";
    return r;
}

class SongDatabaseTest : public ::testing::Test {
protected:
    test::TempDir dir;
    SongDatabase db{(dir.path() / "music_db.db").string()};
    void SetUp() override { db.init_db(); }
};

TEST_F(SongDatabaseTest, EmptyTableGivesEmptyLibrary) {
    SongLibrary lib(db);
    lib.load_songs_from_db();
    EXPECT_TRUE(lib.all_songs_data().empty());
    EXPECT_TRUE(db.read_all_filepaths().empty());
}

TEST_F(SongDatabaseTest, IdsGrowAndAreNeverReused) {
    db.insert_batch({rec("/m/a.mp3"), rec("/m/b.mp3"), rec("/m/c.mp3")});
    db.delete_all();  // S8
    db.insert_batch({rec("/m/a.mp3")});
    auto songs = db.read_all_songs();
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].id, 4);
    EXPECT_EQ(songs[0].original_idx, 4);

    // Removed and added again: a new, higher id, so it moves to the end.
    db.insert_batch({rec("/n/x.mp3", "/n")});
    db.delete_folder("/m");  // S7
    db.insert_batch({rec("/m/a.mp3")});
    songs = db.read_all_songs();
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].filepath, "/n/x.mp3");
    EXPECT_EQ(songs[1].filepath, "/m/a.mp3");
    EXPECT_EQ(songs[1].id, 6);
}

TEST_F(SongDatabaseTest, DuplicatePathIsIgnoredWithoutError) {
    db.insert_batch({rec("/m/a.mp3", "/m", "first")});
    ASSERT_NO_THROW(db.insert_batch({rec("/m/a.mp3", "/other", "second"), rec("/m/b.mp3")}));
    auto songs = db.read_all_songs();
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].title, "first");
    EXPECT_EQ(songs[0].folder_path, "/m");
    EXPECT_EQ(songs[1].filepath, "/m/b.mp3");
    // Paths that differ only in case are two rows.
    db.insert_batch({rec("/m/A.mp3")});
    EXPECT_EQ(db.read_all_songs().size(), 3u);
}

TEST_F(SongDatabaseTest, BatchIsStoredEntirelyOrNotAtAll) {
    {
        // A trigger that fails the second insert of the batch.
        SQLite::Database raw(db.file(), SQLite::OPEN_READWRITE);
        raw.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON songs WHEN NEW.title = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_ANY_THROW(db.insert_batch({rec("/m/1.mp3"), rec("/m/2.mp3", "/m", "bad"), rec("/m/3.mp3")}));
    EXPECT_TRUE(db.read_all_songs().empty());
    db.insert_batch({rec("/m/1.mp3"), rec("/m/3.mp3")});
    EXPECT_EQ(db.read_all_songs().size(), 2u);
}

TEST_F(SongDatabaseTest, LookUpByPathIsExact) {
    db.insert_batch({rec("/m/Song.mp3", "/m", "one"), rec("/m/sub/Song.mp3", "/m", "two")});
    SongLibrary lib(db);
    lib.load_songs_from_db();
    struct Case {
        std::string path;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases = {
        {"/m/Song.mp3", "one"},          {"/m/sub/Song.mp3", "two"},
        {"/m/song.mp3", std::nullopt},    // case differs
        {"/M/Song.mp3", std::nullopt},    // case differs
        {"//m/Song.mp3", std::nullopt},   // separators differ
        {"\\m\\Song.mp3", std::nullopt},  // separators differ
        {"/m/Song.mp3 ", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = lib.get_song_by_filepath(c.path);
        ASSERT_EQ(s.has_value(), c.title.has_value()) << c.path;
        if (s) EXPECT_EQ(s->title, *c.title) << c.path;
    }
}

TEST_F(SongDatabaseTest, TableFromAnEarlierRunKeepsItsRowsAndIds) {
    db.insert_batch({rec("/m/a.mp3"), rec("/m/b.mp3")});
    db.delete_folder("/nothing");
    const auto before = db.read_all_songs();

    SongDatabase next_run(db.file());
    next_run.init_db();  // S1 leaves the existing table alone
    EXPECT_EQ(next_run.read_all_songs(), before);
    next_run.insert_batch({rec("/m/c.mp3")});
    auto after = next_run.read_all_songs();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].id, 3);
}

// A library made before the schema had a version: the table exactly as
// earlier runs created it, with rows and a gap in the ids.
void make_unversioned_library(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT UNIQUE, "
        "folder_path TEXT, title TEXT, album TEXT, artist TEXT, genre TEXT, track_num INTEGER, album_cat "
        "TEXT, "
        "thumb_b64 TEXT)");
    db.exec(
        "INSERT INTO songs (filepath, folder_path, title, album, artist, genre, track_num, album_cat, "
        "thumb_b64) "
        "VALUES ('/m/a.mp3', '/m', 'A', 'Al', 'Ar', 'G', 1, 'A', 'png'), "
        "('/m/b.mp3', '/m', 'B', 'Al', 'Ar', 'G', 2, 'A', ''), ('/m/c.mp3', '/m', 'C', 'Al', 'Ar', 'G', 3, "
        "'A', '')");
    db.exec("DELETE FROM songs WHERE filepath = '/m/b.mp3'");
}

std::vector<std::string> columns_of(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT name || ' ' || type FROM pragma_table_info('songs')");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
}

const std::vector<std::string> TEN_COLUMNS = {
    "id INTEGER",  "filepath TEXT", "folder_path TEXT",  "title TEXT",     "album TEXT",
    "artist TEXT", "genre TEXT",    "track_num INTEGER", "album_cat TEXT", "thumb_b64 TEXT"};

// Every stored field reaches its own column and comes back into its own
// member, through each statement that writes a whole song; an update keeps
// the row's path and folder. Columns are read by name here, not through the
// field table, so a table entry pointing at the wrong member shows.
TEST_F(SongDatabaseTest, EveryStoredFieldRoundTripsThroughItsOwnColumn) {
    SongRecord r("/m/a.mp3", "/m", "Title", "Album", "Artist", "Genre", 7, "A", "thumb");
    SongRecord changed("/m/a.mp3", "/elsewhere", "T2", "Al2", "Ar2", "G2", 9, "B", "thumb2");
    struct Case {
        const char* label;
        std::function<void()> write;
        SongRecord want;
    };
    const Case cases[] = {
        {"insert_batch", [&] { db.insert_batch({r}); }, r},
        {"sync insert",
         [&] {
             db.apply_sync(SyncBatch{{{r, FileState{1, 2}}}, {}, {}, {}});
         },
         r},
        {"sync update",
         [&] {
             db.insert_batch({r});
             db.apply_sync(SyncBatch{{}, {{changed, FileState{3, 4}}}, {}, {}});
         },
         SongRecord("/m/a.mp3", "/m", "T2", "Al2", "Ar2", "G2", 9, "B", "thumb2")},
    };
    for (const Case& c : cases) {
        db.delete_all();
        c.write();
        SQLite::Database raw(db.file());
        SQLite::Statement q(
            raw,
            "SELECT filepath, folder_path, title, album, artist, genre, track_num, album_cat, "
            "thumb_b64 FROM songs");
        ASSERT_TRUE(q.executeStep()) << c.label;
        EXPECT_EQ(q.getColumn(0).getString(), c.want.filepath) << c.label;
        EXPECT_EQ(q.getColumn(1).getString(), c.want.folder_path) << c.label;
        EXPECT_EQ(q.getColumn(2).getString(), c.want.title) << c.label;
        EXPECT_EQ(q.getColumn(3).getString(), c.want.album) << c.label;
        EXPECT_EQ(q.getColumn(4).getString(), c.want.artist) << c.label;
        EXPECT_EQ(q.getColumn(5).getString(), c.want.genre) << c.label;
        EXPECT_EQ(q.getColumn(6).getInt64(), c.want.track_num) << c.label;
        EXPECT_EQ(q.getColumn(7).getString(), c.want.album_cat) << c.label;
        EXPECT_EQ(q.getColumn(8).getString(), c.want.thumb_b64.str()) << c.label;
        EXPECT_FALSE(q.executeStep()) << c.label;

        const std::vector<Song> songs = db.read_all_songs();
        ASSERT_EQ(songs.size(), 1u) << c.label;
        Song want = c.want;
        want.id = want.original_idx = songs[0].id;
        EXPECT_EQ(songs[0], want) << c.label;
    }
}

TEST(SchemaVersion, StepsRunFromTheDatabasesVersionUpOnce) {
    struct Case {
        const char* name;
        int start_version;  // user_version set on the unversioned library first
        std::vector<SchemaStep> steps;
        bool fails;
        int version;  // afterwards
        std::vector<std::string> extra_columns;
    };
    const std::vector<Case> cases = {
        {"today's library gets version 3: its table and rows, the files' states and the index of a load",
         0,
         schema_steps(),
         false,
         3,
         {"file_mtime_ns INTEGER", "file_size INTEGER"}},
        {"a later column is added to it",
         0,
         {{1, ""}, {2, "ALTER TABLE songs ADD COLUMN year INTEGER DEFAULT 0"}},
         false,
         2,
         {"year INTEGER"}},
        {"steps already taken are not run again",
         2,
         {{1, "SELECT no_such_column FROM songs"}, {2, "ALTER TABLE songs ADD COLUMN year INTEGER"}},
         false,
         2,
         {}},
        {"a failing step changes nothing",
         0,
         {{1, ""}, {2, "ALTER TABLE songs ADD COLUMN year INTEGER"}, {3, "ALTER TABLE no_such_table ADD x"}},
         true,
         0,
         {}},
        {"a column that is there already (the version set back) counts as added",
         0,
         {{1, ""}, {2, "ALTER TABLE songs ADD COLUMN title TEXT; ALTER TABLE songs ADD COLUMN year INTEGER"}},
         false,
         2,
         {"year INTEGER"}},
        {"a library of a later program is left as it is", 9, schema_steps(), false, 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = (dir.path() / "music_db.db").string();
        make_unversioned_library(file);
        if (c.start_version)
            SQLite::Database(file, SQLite::OPEN_READWRITE)
                .exec("PRAGMA user_version = " + std::to_string(c.start_version));
        SongDatabase db(file);
        const auto before = db.read_all_songs();
        if (c.fails)
            EXPECT_ANY_THROW(db.init_db(c.steps));
        else
            EXPECT_NO_THROW(db.init_db(c.steps));
        EXPECT_EQ(db.schema_version(), c.version);
        std::vector<std::string> want = TEN_COLUMNS;
        want.insert(want.end(), c.extra_columns.begin(), c.extra_columns.end());
        EXPECT_EQ(columns_of(file), want);
        EXPECT_EQ(db.read_all_songs(), before);  // rows and ids kept
        EXPECT_EQ(db.read_thumbnail("/m/a.mp3"), std::optional<std::string>("png"));
        if (!c.fails) {
            EXPECT_NO_THROW(db.init_db(c.steps)) << "a second start changes nothing";
            EXPECT_EQ(db.schema_version(), c.version);
            db.insert_batch({rec("/m/d.mp3")});
            EXPECT_EQ(db.read_all_songs().back().id, 4);  // ids go on after the highest ever given
        }
    }
}

TEST(SchemaVersion, ATableOfAnotherShapeIsLeftAsItIs) {
    test::TempDir dir;
    const std::string file = (dir.path() / "music_db.db").string();
    SQLite::Database(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE songs (id INTEGER PRIMARY KEY, filepath TEXT UNIQUE)");
    SongDatabase db(file);
    EXPECT_NO_THROW(db.init_db());
    EXPECT_EQ(columns_of(file), (std::vector<std::string>{"id INTEGER", "filepath TEXT"}));
    EXPECT_EQ(db.schema_version(), 0);
    EXPECT_ANY_THROW(db.read_all_songs());
}

TEST(SchemaVersion, NewLibraryStartsAtTheCurrentVersionWithTheTenColumnsAndTheFileStates) {
    test::TempDir dir;
    SongDatabase db((dir.path() / "music_db.db").string());
    db.init_db();
    EXPECT_EQ(db.schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(schema_steps().back().to, SCHEMA_VERSION);
    std::vector<std::string> want = TEN_COLUMNS;
    want.insert(want.end(), {"file_mtime_ns INTEGER", "file_size INTEGER"});
    EXPECT_EQ(columns_of(db.file()), want);
}

TEST_F(SongDatabaseTest, FailedReloadKeepsThePreviousLibrary) {
    db.insert_batch({rec("/m/a.mp3")});
    SongLibrary lib(db);
    lib.load_songs_from_db();
    ASSERT_EQ(lib.all_songs_data().size(), 1u);
    test::write_file_bytes(db.file(), std::string(4096, 'x'));  // no longer a database
    EXPECT_ANY_THROW(lib.load_songs_from_db());
    ASSERT_EQ(lib.all_songs_data().size(), 1u);
    EXPECT_EQ(lib.all_songs_data()[0].filepath, "/m/a.mp3");
}

// Bytes this process has handed to write() so far (/proc/self/io "wchar").
std::uint64_t bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// A removal deletes the thumbnails of a whole folder; the delete must cost
// writes of the pages it changes, not a rewrite (and a journal) of every
// deleted byte, which at a large library stalls the disk for seconds.
TEST_F(SongDatabaseTest, DeletingRowsDoesNotRewriteTheirContent) {
    struct Case {
        const char* name;
        std::function<void(const SongDatabase&)> remove;
    };
    const Case cases[] = {
        {"one folder (S7)", [](const SongDatabase& d) { d.delete_folder("/m"); }},
        {"every row (S8)", [](const SongDatabase& d) { d.delete_all(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SongRecord> batch;
        std::size_t content = 0;
        for (int i = 0; i < 200; ++i) {
            SongRecord r = rec("/m/" + std::to_string(i) + ".mp3");
            r.thumb_b64 = std::string(20000, static_cast<char>('A' + i % 26));  // one per song, not shared
            content += r.thumb_b64.size();
            batch.push_back(std::move(r));
        }
        db.insert_batch(batch);
        db.insert_batch({rec("/n/kept.mp3", "/n")});
        const std::uint64_t before = bytes_written();
        ASSERT_GT(before, content);  // the counter sees this process's writes
        c.remove(db);
        const std::uint64_t written = bytes_written() - before;
        EXPECT_LT(written, content / 4) << written << " bytes written to delete " << content;
        for (const auto& song : db.read_all_songs()) EXPECT_NE(song.folder_path, "/m");
        db.delete_all();
    }
}

// A read made on a worker thread is taken only when nothing reloaded the
// library since it began; a stale read would put back rows a scan or a
// removal has just replaced.
TEST_F(SongDatabaseTest, ReadOnAnotherThreadIsTakenOnlyWhenNothingReloadedMeanwhile) {
    struct Case {
        const char* name;
        bool reload_meanwhile;
        bool taken;
        std::vector<std::string> paths;  // the library afterwards
    };
    const Case cases[] = {
        {"nothing in between", false, true, {"/m/a.mp3"}},
        {"a reload in between", true, false, {"/m/a.mp3", "/m/b.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir d;
        SongDatabase sdb((d.path() / "music_db.db").string());
        sdb.init_db();
        sdb.insert_batch({rec("/m/a.mp3")});
        SongLibrary lib(sdb);
        const std::uint64_t before = lib.generation();
        SongsRead read;
        std::thread([&] { read = SongLibrary::read_songs(sdb, before); }).join();
        if (c.reload_meanwhile) {
            sdb.insert_batch({rec("/m/b.mp3")});
            lib.load_songs_from_db();
        }
        const std::uint64_t gen = lib.generation();
        EXPECT_EQ(lib.adopt(std::move(read)), c.taken);
        EXPECT_EQ(lib.generation(), c.taken ? gen + 1 : gen);
        std::vector<std::string> paths;
        for (const Song& s : lib.all_songs_data()) paths.push_back(s.filepath);
        EXPECT_EQ(paths, c.paths);
        // The stamp of the taken read (or of the later reload) matches the file.
        EXPECT_TRUE(lib.matches_database());
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Every start reads the paths and the files' states of the whole library; the
// thumbnails stored in front of the states must not be read with them.
TEST_F(SongDatabaseTest, ReadingTheFileStatesDoesNotReadTheThumbnails) {
    std::vector<std::pair<SongRecord, FileState>> rows;
    for (int i = 0; i < 300; ++i) {
        SongRecord r = rec("/m/" + std::to_string(i) + ".mp3");
        r.thumb_b64 = std::string(20000, char('a' + i % 26));
        rows.emplace_back(std::move(r), FileState{i, 1000 + i});
    }
    db.apply_sync(SyncBatch{rows, {}, {}, {}});  // 6 MB of thumbnails
    const std::uint64_t before = bytes_read();
    const auto stored = db.read_stored_files();
    const std::uint64_t read = bytes_read() - before;
    ASSERT_EQ(stored.size(), 300u);
    EXPECT_EQ(stored.at("/m/7.mp3").state, (FileState{7, 1007}));
    EXPECT_LT(read, 500u * 1000) << "read " << read << " bytes";
}

// The folder, album, artist, genre and heading of neighbouring rows repeat:
// each row still gets its own values, whether they repeat, change back or are
// missing, and equal values are held once.
TEST_F(SongDatabaseTest, LoadGivesEachRowItsOwnSharedTexts) {
    struct Row {
        const char* album;
        const char* artist;
        const char* genre;
    };
    const std::vector<Row> rows = {
        {"A", "X", "Rock"}, {"A", "X", "Jazz"}, {"B", "X", "Rock"}, {"A", "Y", "Rock"}, {"", "", ""},
    };
    std::vector<SongRecord> records;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SongRecord r = rec("/m/" + std::to_string(i) + ".mp3", i < 3 ? "/m" : "/n");
        r.album = rows[i].album;
        r.artist = rows[i].artist;
        r.genre = rows[i].genre;
        records.push_back(r);
    }
    db.insert_batch(records);
    // A value that is no text (another program's row) reads as its text, NULL as empty.
    SQLite::Database(db.file(), SQLite::OPEN_READWRITE)
        .exec(
            "INSERT INTO songs (filepath, folder_path, title, album, artist, genre, track_num, album_cat, "
            "thumb_b64) VALUES ('/n/z.mp3', NULL, 't', 12, NULL, 'Rock', 1, NULL, '')");

    const std::vector<Song> songs = db.read_all_songs();
    ASSERT_EQ(songs.size(), rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(songs[i].album, rows[i].album) << i;
        EXPECT_EQ(songs[i].artist, rows[i].artist) << i;
        EXPECT_EQ(songs[i].genre, rows[i].genre) << i;
        EXPECT_EQ(songs[i].folder_path, i < 3 ? "/m" : "/n") << i;
        EXPECT_EQ(songs[i].album_cat, "U") << i;
    }
    const Song& odd = songs.back();
    EXPECT_EQ(odd.filepath, "/n/z.mp3");
    EXPECT_EQ(odd.album, "12");
    EXPECT_TRUE(odd.folder_path.empty());
    EXPECT_TRUE(odd.artist.empty());
    EXPECT_TRUE(odd.album_cat.empty());
    EXPECT_EQ(&songs[0].album.str(), &songs[3].album.str());
    EXPECT_EQ(&songs[0].genre.str(), &odd.genre.str());
}

// A load reads every row but none of the thumbnails, which fill most of each
// row's page; a library without the index of the load (one that could not be
// written at start-up) gives the same songs.
TEST_F(SongDatabaseTest, LoadingTheLibraryDoesNotReadTheThumbnails) {
    std::vector<std::pair<SongRecord, FileState>> rows;
    for (int i = 0; i < 300; ++i) {
        SongRecord r = rec("/m/" + std::to_string(i) + ".mp3");
        r.title = "t" + std::to_string(i);
        r.thumb_b64 = std::string(20000, char('a' + i % 26));
        rows.emplace_back(std::move(r), FileState{i, 1000 + i});
    }
    db.apply_sync(SyncBatch{rows, {}, {}, {}});
    const std::uint64_t before = bytes_read();
    const std::vector<Song> songs = db.read_all_songs();
    const std::uint64_t read = bytes_read() - before;
    ASSERT_EQ(songs.size(), 300u);
    EXPECT_EQ(songs[7].title, "t7");
    EXPECT_EQ(songs[7].filepath, "/m/7.mp3");
    EXPECT_EQ(songs[7].original_idx, songs[7].id);
    EXPECT_LT(read, 500u * 1000) << "read " << read << " bytes";

    SQLite::Database(db.file(), SQLite::OPEN_READWRITE).exec("DROP INDEX songs_listing");
    EXPECT_EQ(db.read_all_songs(), songs);
}

}  // namespace
}  // namespace velmora
