// SPDX-License-Identifier: GPL-3.0-or-later
// The library follows the files: changed, deleted, moved, unreadable and new
// files at a scan and while the folders are watched.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "library/folder_scan.h"
#include "library/folder_watcher.h"
#include "library/path_utils.h"
#include "tests/common/folder_saver.h"
#include "tests/common/test_util.h"
#include "tests/library/library_log.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using test::pump_until;

// Each file's text is its tags: "title|artist"; the readers count the reads.
struct CountingReaders {
    std::mutex m;
    std::map<std::string, int> reads;

    ScanFileReaders make() {
        ScanFileReaders r;
        r.read_song_tags_and_cover = [this](const std::string& p) {
            {
                std::lock_guard lock(m);
                ++reads[fs::path(p).filename().string()];
            }
            TagsAndCover out;
            TagRecord& t = out.tags;
            std::string text = test::read_file_bytes(p);
            if (::access(p.c_str(), R_OK) != 0) {
                t.unreadable = true;
                return out;
            }
            const auto bar = text.find('|');
            t.title = text.substr(0, bar);
            t.artist = bar == std::string::npos ? "Unknown" : text.substr(bar + 1);
            t.album = "Album";
            return out;
        };
        r.encode_thumbnail = [](const std::string&) { return std::string(); };
        r.header_category = [](const std::string&) { return std::string("A"); };
        return r;
    }
    int total() {
        std::lock_guard lock(m);
        int n = 0;
        for (auto& [k, v] : reads) n += v;
        return n;
    }
    void clear() {
        std::lock_guard lock(m);
        reads.clear();
    }
};

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    test::write_file_bytes(p, text);
}

// Moves the file's modification time on by `s` seconds (a retag within the
// same second with the same size would otherwise look unchanged).
void age(const fs::path& p, int s) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    t[1].tv_sec += s;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

class DiskFollow : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path music = dir.path() / "music";
    SongDatabase db{(dir.path() / "music_db.db").string()};
    SongLibrary library{db};
    std::vector<std::string> registered_folders;
    test::FolderSaver saver{[] {}};
    FolderRegistry registry{registered_folders, saver};
    std::vector<std::string> log;
    LibraryEvents events;
    test::LibraryLog events_log{events, library, log};
    CountingReaders readers;
    std::unique_ptr<FolderScanner> scanner;

    void SetUp() override {
        db.init_db();
        fs::create_directories(music);
        scanner = std::make_unique<FolderScanner>(library, registry, events, readers.make(), 2);
    }

    void scan() {
        const int before = events_log.completions;
        scanner->load_music_from_folder(music.string());
        ASSERT_TRUE(
            pump_until([&] { return events_log.completions > before && !events_log.changes.empty(); }));
    }
    std::string m(const std::string& rel) const { return (music / rel).string(); }
    std::map<std::string, Song> by_path() const {
        std::map<std::string, Song> out;
        for (const auto& s : library.all_songs_data()) out[s.filepath.substr(music.string().size() + 1)] = s;
        return out;
    }
};

TEST_F(DiskFollow, ChangedFilesAreReadAgainInPlaceAndOnlyThey) {
    put(music / "a.mp3", "A|x");
    put(music / "b.mp3", "B|x");
    put(music / "sub/c.mp3", "C|x");
    scan();
    const auto first = by_path();
    ASSERT_EQ(first.size(), 3u);
    readers.clear();

    put(music / "b.mp3", "B2|new artist");  // retagged: other size
    put(music / "sub/c.mp3", "C|y");        // same size, later time
    age(music / "sub/c.mp3", 5);
    events_log.changes.clear();
    scan();
    EXPECT_EQ(readers.reads, (std::map<std::string, int>{{"b.mp3", 1}, {"c.mp3", 1}}));
    const auto now = by_path();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now.at("b.mp3").id, first.at("b.mp3").id);  // same id, so the same place in the order
    EXPECT_EQ(now.at("b.mp3").title, "B2");
    EXPECT_EQ(now.at("b.mp3").artist, "new artist");
    EXPECT_EQ(now.at("sub/c.mp3").artist, "y");
    EXPECT_EQ(now.at("a.mp3"), first.at("a.mp3"));
    ASSERT_EQ(events_log.changes.size(), 1u);
    const auto& diff = events_log.changes[0].songs;
    EXPECT_TRUE(diff.added.empty());
    EXPECT_TRUE(diff.removed.empty());
    EXPECT_EQ(diff.changed, (std::vector<std::int64_t>{first.at("b.mp3").id, first.at("sub/c.mp3").id}));

    // Nothing changed since: nothing read, nothing written.
    readers.clear();
    const auto stamp = db.rows_stamp();
    scan();
    EXPECT_EQ(readers.total(), 0);
    EXPECT_EQ(db.rows_stamp(), stamp);
}

// A start-up scan whose walk was made ahead, while the library loaded: it
// reads, stores and tells what a scan walking for itself does; after a
// removal in between it walks again. The watch's updates wait for the end
// of the prepared scans.
TEST_F(DiskFollow, AScanPreparedAheadDoesWhatAScanWalkingItselfDoes) {
    put(music / "a.mp3", "A|x");
    put(music / "b.mp3", "B|x");
    put(music / "sub/c.mp3", "C|x");
    scan();
    ASSERT_EQ(by_path().size(), 3u);
    const std::int64_t b_id = by_path().at("b.mp3").id;
    put(music / "b.mp3", "B2|y");  // other size
    fs::remove(music / "a.mp3");
    put(music / "sub/d.mp3", "D|x");
    for (const bool removal_between : {false, true}) {
        SCOPED_TRACE(removal_between ? "removal between" : "prepared");
        readers.clear();
        events_log.changes.clear();
        scanner->prepare_scan(music.string());
        if (removal_between) {
            // The walk made ahead misses what changes after it: only a walk of
            // the scan's own sees e.mp3.
            registry.scan_tickets().bump(music.string());
            put(music / "e.mp3", "E|x");
        }
        scan();
        scanner->end_prepared_scans();
        const auto now = by_path();
        if (!removal_between) {
            EXPECT_EQ(readers.reads, (std::map<std::string, int>{{"b.mp3", 1}, {"d.mp3", 1}}));
            EXPECT_EQ(now.size(), 3u);
            EXPECT_FALSE(now.count("a.mp3"));
            EXPECT_EQ(now.at("b.mp3").id, b_id);
            EXPECT_EQ(now.at("b.mp3").title, "B2");
            EXPECT_EQ(now.at("sub/d.mp3").title, "D");
            ASSERT_EQ(events_log.changes.size(), 1u);
            EXPECT_EQ(events_log.changes[0].songs.removed.size(), 1u);
            EXPECT_EQ(events_log.changes[0].songs.added.size(), 1u);
            EXPECT_EQ(events_log.changes[0].songs.changed, std::vector<std::int64_t>{b_id});
        } else {
            EXPECT_EQ(readers.reads, (std::map<std::string, int>{{"e.mp3", 1}}));
            EXPECT_EQ(now.size(), 4u);
            EXPECT_TRUE(now.count("e.mp3"));
        }
    }

    // An update handed in while a prepared scan is pending runs only after it.
    scanner->prepare_scan(music.string());
    put(music / "f.mp3", "F|x");
    readers.clear();
    scanner->update_folder(music.string(), {SyncScope{m("f.mp3"), false}});
    EXPECT_FALSE(scanner->is_updating());
    (void)pump_until([] { return false; }, 100);  // time for an update that should not run
    EXPECT_EQ(readers.total(), 0);
    scanner->end_prepared_scans();
    EXPECT_TRUE(scanner->is_updating());
    ASSERT_TRUE(pump_until([&] { return !scanner->is_updating(); }));
    EXPECT_EQ(readers.reads, (std::map<std::string, int>{{"f.mp3", 1}}));
    EXPECT_TRUE(by_path().count("f.mp3"));
}

// A new cover with the same tags (here: the same text, later time) leaves the
// row's fields as they were, yet the thumbnail and the grid's cover must be
// made again: the change names the song.
TEST_F(DiskFollow, AFileReadAgainWithTheSameTagsStillCountsAsChanged) {
    put(music / "a.mp3", "A|x");
    put(music / "b.mp3", "B|x");
    scan();
    const auto first = by_path();
    readers.clear();
    age(music / "b.mp3", 5);
    events_log.changes.clear();
    scan();
    EXPECT_EQ(readers.reads, (std::map<std::string, int>{{"b.mp3", 1}}));
    EXPECT_EQ(by_path().at("b.mp3"), first.at("b.mp3"));
    ASSERT_EQ(events_log.changes.size(), 1u);
    EXPECT_TRUE(events_log.changes[0].reloaded);
    EXPECT_EQ(events_log.changes[0].songs.changed, (std::vector<std::int64_t>{first.at("b.mp3").id}));

    // Told once: the next scan with nothing changed names nobody.
    events_log.changes.clear();
    scan();
    ASSERT_EQ(events_log.changes.size(), 1u);
    EXPECT_TRUE(events_log.changes[0].songs.changed.empty());
}

TEST_F(DiskFollow, GoneFilesAndRenamedFoldersLeaveTheLibrary) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> left;  // paths under music, in id order
    };
    const std::vector<Case> cases = {
        {"two files deleted",
         [](const fs::path& m) { fs::remove(m / "a.mp3"), fs::remove(m / "x/c.mp3"); },
         {"b.mp3", "x/d.mp3"}},
        {"a sub-folder renamed: the old paths go, the new ones come after the rest",
         [](const fs::path& m) { fs::rename(m / "x", m / "y"); },
         {"a.mp3", "b.mp3", "y/c.mp3", "y/d.mp3"}},
        {"a sub-folder deleted", [](const fs::path& m) { fs::remove_all(m / "x"); }, {"a.mp3", "b.mp3"}},
        {"a file replaced by a link to nowhere",
         [](const fs::path& m) {
             fs::remove(m / "b.mp3");
             fs::create_symlink("nowhere.mp3", m / "b.mp3");
         },
         {"a.mp3", "x/c.mp3", "x/d.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(music);
        db.delete_all();
        put(music / "a.mp3", "A");
        put(music / "b.mp3", "B");
        put(music / "x/c.mp3", "C");
        put(music / "x/d.mp3", "D");
        scan();
        c.change(music);
        scan();
        std::vector<std::string> left;
        for (const auto& s : library.all_songs_data())
            left.push_back(s.filepath.substr(music.string().size() + 1));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(db.read_all_songs().size(), c.left.size());
    }
}

TEST_F(DiskFollow, AFolderMissingAsAWholeKeepsItsSongs) {
    put(music / "a.mp3", "A");
    put(music / "x/b.mp3", "B");
    scan();
    ASSERT_EQ(library.all_songs_data().size(), 2u);
    // The registered folder itself gone (an unplugged drive), then an empty
    // mount point in its place: nothing of it changes.
    const fs::path away = dir.path() / "away";
    fs::rename(music, away);
    std::vector<SyncScope> scopes = {{m("x"), true}, {m("a.mp3"), false}};
    registered_folders = {music.string()};
    const auto stamp = db.rows_stamp();
    scanner->update_folder(music.string(), scopes);
    ASSERT_TRUE(pump_until([&] { return !scanner->is_updating(); }));
    fs::create_directories(music);
    scan();
    scanner->update_folder(music.string(), scopes);
    ASSERT_TRUE(pump_until([&] { return !scanner->is_updating(); }));
    EXPECT_EQ(db.rows_stamp(), stamp);
    EXPECT_EQ(library.all_songs_data().size(), 2u);
    EXPECT_FALSE(registered_folder_present(music.string()));
    // Back again: as it was.
    fs::remove(music);
    fs::rename(away, music);
    scan();
    EXPECT_EQ(library.all_songs_data().size(), 2u);
}

// Permissions do not stop root, so the moments are made with a folder that
// cannot be searched (stat fails with EACCES) and a reader that fails.
TEST_F(DiskFollow, FilesThatCannotBeStatOrReadForAMomentKeepTheirRows) {
    put(music / "a.mp3", "A|x");
    put(music / "locked/b.mp3", "B|x");
    scan();
    const auto first = by_path();
    ASSERT_EQ(first.size(), 2u);

    // A changed file whose new contents cannot be read: its old row stays, and
    // the next scan reads it again.
    put(music / "a.mp3", "A2|changed");
    ScanFileReaders failing = readers.make();
    failing.read_song_tags_and_cover = [](const std::string&) {
        TagsAndCover out;
        out.tags.unreadable = true;
        return out;
    };
    scanner = std::make_unique<FolderScanner>(library, registry, events, failing, 2);
    scan();
    EXPECT_EQ(by_path().at("a.mp3"), first.at("a.mp3"));
    scanner = std::make_unique<FolderScanner>(library, registry, events, readers.make(), 2);
    scan();
    EXPECT_EQ(by_path().at("a.mp3").title, "A2");
    EXPECT_EQ(by_path().at("a.mp3").id, first.at("a.mp3").id);

    // A sub-folder that cannot be listed: what is stored under it is not gone.
    AudioWalk walk;
    walk.unlisted = {m("locked")};
    walk.files = {{m("a.mp3"), {1, 1}}};
    std::unordered_map<std::string, StoredFile> stored;
    stored[m("a.mp3")] = {1, FileState{1, 1}};
    stored[m("locked/b.mp3")] = {2, FileState{1, 1}};
    stored[m("c.mp3")] = {3, FileState{1, 1}};
    walk.unstatable = {m("c.mp3")};
    const SyncPlan plan = plan_sync(walk, stored, [](const std::string&) { return true; });
    EXPECT_TRUE(plan.maybe_gone.empty());
    EXPECT_TRUE(plan.read_new.empty());
    EXPECT_TRUE(plan.read_changed.empty());
}

// The watches put on by a walk's threads, copied into fresh memory: every
// watch still names its folder and directory, and a move away still drops
// the watches below the moved directory.
TEST(WatchEntries, CompactKeepsEveryWatch) {
    test::TempDir dir;
    const std::string folder = (dir.path() / "m").string();
    for (const char* d : {"a/x", "a/y", "b"}) fs::create_directories(dir.path() / "m" / d);
    WatchSet ws;
    ASSERT_TRUE(ws.is_open());
    ws.activate(folder);
    for (const char* d : {"", "/a", "/a/x", "/a/y", "/b"}) ws.add_dir(folder, folder + d);
    auto entries = [&] {
        std::map<int, std::pair<std::string, std::string>> out;
        for (int wd = 0; wd < 64; ++wd)
            if (auto e = ws.lookup(wd)) out[wd] = *e;
        return out;
    };
    const auto before = entries();
    ASSERT_EQ(before.size(), 5u);
    ws.compact();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(ws.watch_count(), 5u);
    ws.forget_under(folder + "/a");
    EXPECT_EQ(ws.watch_count(), 2u);
}

// A walk's threads put their watches on at once: every directory gets its
// one watch, named by its own folder and directory; at the limit the folder
// is given up once, with no watch left; a folder removed while its walk runs
// keeps no watch.
TEST(WatchEntries, ThreadsAddingAtOnceKeepEveryWatchAndTheLimit) {
    test::TempDir dir;
    const std::string folder = (dir.path() / "m").string();
    constexpr int THREADS = 8, PER_THREAD = 40;
    std::vector<std::string> dirs;
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < PER_THREAD; ++i) {
            dirs.push_back(folder + "/t" + std::to_string(t) + "/d" + std::to_string(i));
            fs::create_directories(dirs.back());
        }
    auto add_all = [&](WatchSet& ws, const std::function<void()>& midway = {}) {
        std::vector<std::thread> pool;
        for (int t = 0; t < THREADS; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    // Each directory twice, as two walks of one folder would.
                    ws.add_dir(folder, dirs[t * PER_THREAD + i]);
                    ws.add_dir(folder, dirs[t * PER_THREAD + (i + PER_THREAD / 2) % PER_THREAD]);
                    if (t == 0 && i == PER_THREAD / 2 && midway) midway();
                }
            });
        for (auto& th : pool) th.join();
    };
    struct Case {
        const char* name;
        std::size_t limit;
        bool removed_midway;
        std::size_t watches;
        std::size_t given_up;
    };
    const std::size_t all = dirs.size();
    for (const Case& c : {Case{"no limit", 0, false, all, 0}, Case{"limit above", all, false, all, 0},
                          Case{"limit below", all / 2, false, 0, 1}, Case{"removed", 0, true, 0, 0}}) {
        SCOPED_TRACE(c.name);
        WatchSet ws(c.limit);
        ASSERT_TRUE(ws.is_open());
        ws.activate(folder);
        add_all(ws, c.removed_midway ? std::function<void()>([&] { ws.deactivate(folder); })
                                     : std::function<void()>());
        EXPECT_EQ(ws.watch_count(), c.watches);
        EXPECT_EQ(ws.take_given_up().size(), c.given_up);
        std::set<std::string> named;
        for (int wd = 0; wd < static_cast<int>(4 * all); ++wd)
            if (auto e = ws.lookup(wd)) {
                EXPECT_EQ(e->first, folder);
                named.insert(e->second);
            }
        EXPECT_EQ(named.size(), c.watches);
    }
}

// What a walk against the stored rows plans: new, changed, adopted and
// possibly gone paths, also when the walk has as many files as the library
// but not the same ones.
TEST(SyncPlanning, NewChangedAdoptedAndGone) {
    const std::unordered_map<std::string, StoredFile> stored = {
        {"/m/a.mp3", {1, FileState{1, 1}}},
        {"/m/b.mp3", {2, FileState{2, 2}}},
        {"/m/c.mp3", {3, std::nullopt}},
    };
    struct Case {
        const char* name;
        std::vector<FoundFile> files;
        std::vector<std::string> read_new, read_changed, adopt, maybe_gone;
    };
    const std::vector<Case> cases = {
        {"every stored file found as it was",
         {{"/m/a.mp3", {1, 1}}, {"/m/b.mp3", {2, 2}}, {"/m/c.mp3", {3, 3}}},
         {},
         {},
         {"/m/c.mp3"},
         {}},
        {"one changed, one new",
         {{"/m/a.mp3", {1, 9}}, {"/m/b.mp3", {2, 2}}, {"/m/c.mp3", {3, 3}}, {"/m/d.mp3", {4, 4}}},
         {"/m/d.mp3"},
         {"/m/a.mp3"},
         {"/m/c.mp3"},
         {}},
        {"as many files, one of them new and one stored gone",
         {{"/m/a.mp3", {1, 1}}, {"/m/d.mp3", {4, 4}}, {"/m/c.mp3", {3, 3}}},
         {"/m/d.mp3"},
         {},
         {"/m/c.mp3"},
         {"/m/b.mp3"}},
        {"nothing found", {}, {}, {}, {}, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioWalk walk;
        walk.files = c.files;
        const SyncPlan plan = plan_sync(walk, stored, [](const std::string&) { return true; });
        auto paths = [](const auto& v) {
            std::vector<std::string> out;
            for (const auto& e : v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::string>)
                    out.push_back(e);
                else if constexpr (std::is_same_v<std::decay_t<decltype(e)>, FoundFile>)
                    out.push_back(e.path);
                else
                    out.push_back(e.first);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(paths(plan.read_new), c.read_new);
        EXPECT_EQ(paths(plan.read_changed), c.read_changed);
        EXPECT_EQ(paths(plan.adopt), c.adopt);
        EXPECT_EQ(paths(plan.maybe_gone), c.maybe_gone);
    }
}

// A big walk planned on several threads: the same lists, in walk order,
// as on one thread (which the expected lists are built like).
TEST(SyncPlanning, ThreadsKeepWalkOrder) {
    constexpr int FILES = 100000;
    std::unordered_map<std::string, StoredFile> stored;
    AudioWalk walk;
    std::vector<std::string> read_new, read_changed, adopt, maybe_gone;
    for (int i = 0; i < FILES; ++i) {
        // Walk order is not path order: the stored ones are found out of order.
        const std::string path = "/m/" + std::to_string((i * 7919) % FILES) + ".mp3";
        const FileState state{i, i};
        if (i % 7 == 0) {
            read_new.push_back(path);
        } else if (i % 11 == 0) {
            stored.emplace(path, StoredFile{i, FileState{i, i + 1}});
            read_changed.push_back(path);
        } else if (i % 13 == 0) {
            stored.emplace(path, StoredFile{i, std::nullopt});
            adopt.push_back(path);
        } else {
            stored.emplace(path, StoredFile{i, state});
        }
        if (i % 101 == 0 && i % 7 != 0) {
            maybe_gone.push_back(path);  // stored, but not met by the walk
            continue;
        }
        walk.files.push_back({path, state});
    }
    auto take_gone = [&](std::vector<std::string>& v) {
        v.erase(std::remove_if(v.begin(), v.end(),
                               [&](const std::string& p) {
                                   return std::find(maybe_gone.begin(), maybe_gone.end(), p) !=
                                          maybe_gone.end();
                               }),
                v.end());
    };
    take_gone(read_changed);
    take_gone(adopt);
    std::sort(maybe_gone.begin(), maybe_gone.end());
    for (const unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        const SyncPlan plan = plan_sync(
            walk, stored, [](const std::string&) { return true; }, threads);
        std::vector<std::string> got_new, got_changed, got_adopt;
        for (const auto& f : plan.read_new) got_new.push_back(f.path);
        for (const auto& f : plan.read_changed) got_changed.push_back(f.path);
        for (const auto& [p, st] : plan.adopt) got_adopt.push_back(p);
        std::vector<std::string> got_gone = plan.maybe_gone;
        std::sort(got_gone.begin(), got_gone.end());
        EXPECT_EQ(got_new, read_new);
        EXPECT_EQ(got_changed, read_changed);
        EXPECT_EQ(got_adopt, adopt);
        EXPECT_EQ(got_gone, maybe_gone);
    }
}

TEST_F(DiskFollow, ADatabaseFromBeforeTheFileStatesTakesThemWithoutReading) {
    put(music / "a.mp3", "A|x");
    put(music / "b.mp3", "B|x");
    // The rows as the program stored them before: ten columns, version 1.
    {
        SQLite::Database old(db.file(), SQLite::OPEN_READWRITE);
        old.exec("DROP TABLE songs");
        old.exec(
            "CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT UNIQUE, folder_path "
            "TEXT, "
            "title TEXT, album TEXT, artist TEXT, genre TEXT, track_num INTEGER, album_cat TEXT, thumb_b64 "
            "TEXT)");
        SQLite::Statement ins(
            old,
            "INSERT INTO songs (filepath, folder_path, title, album, artist, genre, track_num, "
            "album_cat, thumb_b64) VALUES (?, ?, ?, 'Album', 'x', 'Unknown', 0, 'A', '')");
        for (const char* n : {"a", "b"}) {
            ins.bind(1, m(std::string(n) + ".mp3"));
            ins.bind(2, music.string());
            ins.bind(3, std::string(1, char(std::toupper(n[0]))));
            ins.exec();
            ins.reset();
        }
        old.exec("PRAGMA user_version = 1");
    }
    db.init_db();
    ASSERT_EQ(db.schema_version(), SCHEMA_VERSION);
    library.load_songs_from_db();
    const auto first = library.all_songs_data();
    scan();
    EXPECT_EQ(readers.total(), 0) << "the rows are right for those files";
    EXPECT_EQ(library.all_songs_data(), first);
    for (const auto& [path, row] : db.read_stored_files()) EXPECT_TRUE(row.state.has_value()) << path;

    // From then on a change is seen.
    put(music / "b.mp3", "B2|y");
    scan();
    EXPECT_EQ(readers.total(), 1);
    EXPECT_EQ(by_path().at("b.mp3").title, "B2");
    EXPECT_EQ(by_path().at("b.mp3").id, first[1].id);
}

TEST_F(DiskFollow, ThePlayingFilesRowStaysUntilItIsNoLongerHeld) {
    put(music / "a.mp3", "A");
    put(music / "b.mp3", "B");
    scan();
    scanner->hold_playing_file(m("a.mp3"));
    fs::remove(music / "a.mp3");
    scan();
    EXPECT_EQ(library.all_songs_data().size(), 2u);
    scanner->hold_playing_file(m("b.mp3"));  // the next song starts
    ASSERT_TRUE(pump_until([&] { return library.all_songs_data().size() == 1u; }));
    EXPECT_EQ(library.all_songs_data()[0].filepath, m("b.mp3"));
}

// The watch: changes reach the library in one quiet update each batch.
class WatchFollow : public DiskFollow {
protected:
    std::unique_ptr<FolderWatcher> watcher;

    void watch(std::size_t limit = 0) {
        FolderWatcher::Timing t;
        t.quiet = std::chrono::milliseconds(100);
        t.longest = std::chrono::milliseconds(400);
        t.rescan_period = std::chrono::milliseconds(300);
        watcher = std::make_unique<FolderWatcher>(*scanner, t, limit);
        scanner->set_watch(watcher->watch_set());
        events.add_listener(watcher.get());
        scan();
        events_log.changes.clear();
        log.clear();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& s : library.all_songs_data())
            out.push_back(s.filepath.substr(music.string().size() + 1));
        return out;
    }
};

TEST_F(WatchFollow, NewChangedDeletedAndMovedFilesArriveQuietlyAndBatched) {
    put(music / "a.mp3", "A|x");
    put(music / "x/b.mp3", "B|x");
    watch();
    ASSERT_EQ(watcher->watch_set()->watch_count(), 2u);

    // An album of twelve copied in: one update.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 12; ++i) put(music / "album" / ("t" + std::to_string(i) + ".mp3"), "T|z");
    ASSERT_TRUE(pump_until([&] { return library.all_songs_data().size() == 14u; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(events_log.changes.size(), 1u) << "one update for the whole copy";
    EXPECT_EQ(events_log.changes[0].cause, ChangeCause::WATCH);
    EXPECT_EQ(events_log.changes[0].songs.added.size(), 12u);
    // No overlay, no loading text: only the refresh and the count.
    EXPECT_EQ(log, (std::vector<std::string>{"refresh:14", "covers", "grid", "title:14曲読み込み完了"}));

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"a file retagged", [&] { put(music / "a.mp3", "A2|y"); },
         [&] { return by_path().at("a.mp3").title == "A2"; }},
        {"a file deleted", [&] { fs::remove(music / "x/b.mp3"); },
         [&] { return by_path().count("x/b.mp3") == 0; }},
        {"a folder renamed", [&] { fs::rename(music / "album", music / "renamed"); },
         [&] { return by_path().count("renamed/t1.mp3") == 1 && by_path().count("album/t1.mp3") == 0; }},
        {"a file in the renamed folder (its watch follows it)", [&] { put(music / "renamed/new.mp3", "N"); },
         [&] { return by_path().count("renamed/new.mp3") == 1; }},
        {"a folder moved out of the tree", [&] { fs::rename(music / "renamed", dir.path() / "out"); },
         [&] { return library.all_songs_data().size() == 1u; }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(pump_until(c.done, 5000)) << c.what;
    }
    EXPECT_EQ(paths(), std::vector<std::string>{"a.mp3"});
    EXPECT_EQ(library.all_songs_data().size(), db.read_all_songs().size());
}

TEST_F(WatchFollow, AtTheWatchLimitTheFolderIsReadAgainPeriodically) {
    put(music / "a.mp3", "A");
    put(music / "x/b.mp3", "B");
    put(music / "y/c.mp3", "C");
    testing::internal::CaptureStdout();
    watch(2);  // three folders, two watches allowed
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(WATCH_ERROR_PREFIX) + music.string() +
                       ": fs.inotify.max_user_watches is too small; read again every 0 s\n");
    EXPECT_EQ(watcher->unwatched_folders(), std::vector<std::string>{music.string()});
    EXPECT_EQ(watcher->watch_set()->watch_count(), 0u) << "no half-watched tree";
    put(music / "d.mp3", "D");
    EXPECT_TRUE(pump_until([&] { return library.all_songs_data().size() == 4u; }, 5000));
    testing::internal::CaptureStdout();
    scan();  // said once only
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace velmora
