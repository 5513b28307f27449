// SPDX-License-Identifier: GPL-3.0-or-later
// Folder removal: the menu's entries, removing one or all folders, the database and the
// folder list agreeing after faults, and removals while a scan runs.
#include "library/folder_removal.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "library/folder_scan.h"
#include "library/image_thumbnail.h"
#include "tests/common/folder_saver.h"
#include "tests/common/test_util.h"
#include "tests/library/library_log.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using test::pump_until;

// The path is built from folder and index, so equal arguments give an equal path. The rows exist
// in the database alone; no file is created for them.
SongRecord rec(const std::string& folder, int i) {
    return SongRecord{
        folder + "/" + std::to_string(i) + ".mp3", folder, "t", "Unknown", "Unknown", "Unknown", 0, "U", ""};
}

// Indexes run from 0 to n - 1, so the paths within one batch are distinct.
std::vector<SongRecord> recs(const std::string& folder, int n) {
    std::vector<SongRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(rec(folder, i));
    return out;
}

// A path of up to 35 code points stays whole; a longer one becomes "..." plus its last 32, which
// is 35 again. The length counts code points, not bytes.
TEST(FolderMenu, LabelsShortenTo35CodePoints) {
    const std::string a35(35, 'a');
    // One code point over the limit: the cut drops the "b" and three of the 35 "c", leaving 32
    // behind the dots.
    const std::string b36 = "b" + std::string(35, 'c');
    std::string kana36;
    // Each kana takes three bytes in UTF-8, so these 36 characters are 108 bytes. A cut counted in
    // bytes would keep too few of them or split one.
    for (int i = 0; i < 36; ++i) kana36 += (i == 0 ? "あ" : "い");
    std::string kana32;
    for (int i = 0; i < 32; ++i) kana32 += "い";
    // The last 32 code points are "ic/", the four-byte emoji and 28 "x" (3 + 1 + 28), so "/mus" is
    // what goes.
    const std::string emoji = "/music/\xF0\x9F\x8E\xB5" + std::string(28, 'x');  // 36 code points
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"/m", "/m"},
        {a35, a35},
        {b36, "..." + std::string(32, 'c')},
        {kana36, "..." + kana32},
        {emoji, "...ic/\xF0\x9F\x8E\xB5" + std::string(28, 'x')},
    };
    for (const auto& [path, label] : cases) EXPECT_EQ(shorten_folder_label(path), label) << path;
}

TEST(FolderMenu, EntriesByNumberOfFolders) {
    using K = FolderMenuEntry::Kind;
    // 43 characters long: the label loses the first 11 and starts "...very/long", while the
    // entry's last field must keep the full path, since that is what identifies the folder to
    // remove.
    const std::string long_path = "/home/user/very/long/music/folder/name/here";
    struct Case {
        std::vector<std::string> folders;
        std::vector<FolderMenuEntry> entries;
    };
    // The separator and the remove-all entry appear with two folders but not with one. An empty
    // list gives a single disabled entry rather than an empty menu.
    const std::vector<Case> cases = {
        {{}, {{K::Disabled, "(登録中のフォルダなし)", ""}}},
        {{"/m"}, {{K::Folder, "/m", "/m"}}},
        {{"/m", long_path},
         {{K::Folder, "/m", "/m"},
          {K::Folder, "..." + long_path.substr(long_path.size() - 32), long_path},
          {K::Separator, "", ""},
          {K::RemoveAll, "\xE2\x9A\xA0\xEF\xB8\x8F すべてのフォルダを解除", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clear_folder_menu_entries(c.folders), c.entries) << c.folders.size();
}

// Members are constructed in the order written, and later ones hold on to earlier ones: the
// library needs the database, the registry the list and the saver, the removal all of these. Keep
// that order when adding a member.
class RemovalFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    SongDatabase db{(dir.path() / "music_db.db").string()};
    SongLibrary library{db};
    std::vector<std::string> registered_folders;
    std::vector<std::string> log;
    // Logs the list's length at the moment of saving, so "save:1" after removing one of two
    // folders shows that the list was shortened before it was saved.
    test::FolderSaver saver{[this] { log.push_back("save:" + std::to_string(registered_folders.size())); }};
    FolderRegistry registry{registered_folders, saver};
    LibraryEvents events;
    // Writes into the same log as the saver, which lets the tests check the order of saves and
    // notifications against each other.
    test::LibraryLog events_log{events, library, log};
    FolderRemoval removal{library, registry, events};

    void SetUp() override { db.init_db(); }

    // Counts in the database, not in the library's loaded list, and compares the stored folder
    // text exactly: a row under "/m/a/sub" does not count for "/m/a".
    std::size_t rows_of(const std::string& folder) const {
        std::size_t n = 0;
        for (const auto& s : db.read_all_songs()) n += s.folder_path == folder;
        return n;
    }
};

TEST_F(RemovalFixture, RemovingOneOfTwoFoldersKeepsTheOther) {
    db.insert_batch(recs("/music/a", 120));
    db.insert_batch(recs("/music/b", 30));
    registered_folders = {"/music/a", "/music/b"};
    ASSERT_TRUE(removal.remove_registered_folder(std::string("/music/a")));
    EXPECT_EQ(registered_folders, std::vector<std::string>{"/music/b"});
    EXPECT_EQ(rows_of("/music/a"), 0u);
    EXPECT_EQ(rows_of("/music/b"), 30u);
    // The loaded list must have been read again after the delete; the two checks above look only
    // at the database.
    EXPECT_EQ(library.all_songs_data().size(), 30u);
    // Playback is not touched; the settings are saved with the new list.
    EXPECT_EQ(log, (std::vector<std::string>{"caches", "save:1", "refresh:30", "title:30曲読み込み完了"}));
}

// With no songs left the title goes back to its "no folder chosen" text instead of reporting a
// count of 0.
TEST_F(RemovalFixture, RemovingTheLastFolderByItsEntry) {
    db.insert_batch(recs("/music/a", 3));
    registered_folders = {"/music/a"};
    ASSERT_TRUE(removal.remove_registered_folder(std::string("/music/a")));
    EXPECT_TRUE(registered_folders.empty());
    EXPECT_TRUE(db.read_all_songs().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"caches", "save:0", "refresh:0", "title:フォルダ未選択"}));
    EXPECT_EQ(clear_folder_menu_entries(registered_folders)[0].label, "(登録中のフォルダなし)");
}

TEST_F(RemovalFixture, RemoveAllStopsPlaybackAndEmptiesTheTable) {
    db.insert_batch(recs("/music/a", 2));
    db.insert_batch(recs("/music/b", 2));
    db.insert_batch(recs("/unregistered", 2));
    registered_folders = {"/music/a", "/music/b"};
    // An empty optional means all folders. Unlike the removal of a single folder, this also logs
    // "stop", ahead of everything else.
    ASSERT_TRUE(removal.remove_registered_folder(std::nullopt));
    EXPECT_TRUE(registered_folders.empty());
    EXPECT_TRUE(db.read_all_songs().empty());  // also rows of no registered folder
    EXPECT_EQ(log,
              (std::vector<std::string>{"stop", "caches", "save:0", "refresh:0", "title:フォルダ未選択"}));
    db.insert_batch({rec("/music/a", 0)});
    // The six rows inserted above took ids 1 to 6. Emptying the table does not restart the
    // numbering, so the next row gets 7.
    EXPECT_EQ(db.read_all_songs()[0].id, 7);
}

TEST_F(RemovalFixture, FolderMatchingByNormalisedPath) {
    struct Case {
        std::vector<std::string> registered;
        std::string target;
        std::vector<std::string> left;
    };
    // Rows are stored under "/m/a" (as a scan registers it) and "/m/a/sub".
    const std::vector<Case> cases = {
        {{"/m/a", "/m/a/sub"}, "/m/a/sub", {"/m/a"}},  // nested: only the sub-folder's own rows
        {{"/m/a/", "/x"}, "/m/a/", {"/x"}},            // unnormalised entry from the settings
        {{"/x"}, "/m//a/.", {"/x"}},                   // not registered: rows still deleted
    };
    for (const auto& c : cases) {
        // Each case starts from an empty table; rows left by the one before would upset the counts
        // below.
        db.delete_all();
        db.insert_batch(recs("/m/a", 4));
        // A scan of /m/a stores its sub-folder's files under /m/a as well.
        db.insert_batch({SongRecord{"/m/a/sub/x.mp3", "/m/a", "t", "U", "U", "U", 0, "U", ""},
                         SongRecord{"/m/a/sub/y.mp3", "/m/a/sub", "t", "U", "U", "U", 0, "U", ""}});
        // Set directly, not through the registry, so that an entry such as "/m/a/" stays in the
        // list unnormalised.
        registered_folders = c.registered;
        ASSERT_TRUE(removal.remove_registered_folder(c.target)) << c.target;
        EXPECT_EQ(registered_folders, c.left) << c.target;
        const bool sub = c.target == "/m/a/sub";
        // "/m/a" holds its four songs plus sub/x.mp3, which makes 5. Rows are matched by their
        // stored folder, not by a path prefix, so removing "/m/a" leaves the one row stored under
        // "/m/a/sub".
        EXPECT_EQ(rows_of("/m/a"), sub ? 5u : 0u) << c.target;
        EXPECT_EQ(rows_of("/m/a/sub"), sub ? 0u : 1u) << c.target;
    }
}

TEST_F(RemovalFixture, LockedDatabaseChangesNeitherListNorRows) {
    db.insert_batch(recs("/music/a", 3));
    registered_folders = {"/music/a", "/music/b"};
    {
        SQLite::Database other(db.file(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");  // held past the 5 s wait
        // This form of removal waits on the calling thread, so the test stands here until the wait
        // for the lock runs out. The delete has to succeed before the list, the settings or the
        // window change.
        EXPECT_FALSE(removal.remove_registered_folder(std::string("/music/a")));
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(registered_folders, (std::vector<std::string>{"/music/a", "/music/b"}));
    EXPECT_EQ(rows_of("/music/a"), 3u);
    EXPECT_TRUE(log.empty());  // no save, no refresh, no title

    // A file that is no database: remove-all fails the same way, playback untouched.
    const std::string garbage(4096, 'z');
    test::write_file_bytes(db.file(), garbage);
    EXPECT_FALSE(removal.remove_registered_folder(std::nullopt));
    EXPECT_EQ(registered_folders.size(), 2u);
    // The log has no "stop" either: remove-all must not stop playback until its delete has worked.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(test::read_file_bytes(db.file()), garbage);
}

// The removal the window uses: its delete waits for a lock on a thread of its
// own while the event loop goes on; the rest follows once the delete is done.
TEST_F(RemovalFixture, StartedRemovalWaitsForTheLockOffTheWindow) {
    // Both cases use the same steps; only what the delete meets in the database differs, and with
    // it the result passed to the callback.
    struct Case {
        const char* name;
        bool damaged_file;  // else: another connection holds a lock for 300 ms
        bool removed;
    };
    for (const Case c :
         {Case{"lock released within the wait", false, true}, Case{"no database", true, false}}) {
        SCOPED_TRACE(c.name);
        db.delete_all();
        db.insert_batch(recs("/music/a", 3));
        registered_folders = {"/music/a", "/music/b"};
        log.clear();
        // Filled only in the lock case. It is created anew in each round, so the connection is
        // closed before the next case overwrites the file.
        std::optional<SQLite::Database> other;
        if (c.damaged_file) {
            test::write_file_bytes(db.file(), std::string(4096, 'z'));
        } else {
            other.emplace(db.file(), SQLite::OPEN_READWRITE);
            other->exec("BEGIN EXCLUSIVE");
        }
        std::optional<bool> result;
        const auto t0 = std::chrono::steady_clock::now();
        removal.start_removal(std::string("/music/a"), [&](bool ok) { result = ok; });
        // Starting must return at once although the lock is already held; a delete on this thread
        // would wait here for its release.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
        std::chrono::steady_clock::duration longest{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Runs the event loop for 300 ms and keeps the longest single call. One long call would
        // mean that the waiting had moved into an event handler.
        while (std::chrono::steady_clock::now() < until) {
            const auto t = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            longest = std::max(longest, std::chrono::steady_clock::now() - t);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_LT(longest, std::chrono::milliseconds(200));
        // Checked for the lock case only: with the damaged file the delete may already have failed
        // and reported by now. The list still has two folders because it changes after the delete.
        if (other) {
            EXPECT_FALSE(result.has_value());  // still waiting for the lock
            EXPECT_EQ(registered_folders.size(), 2u);
            other->exec("ROLLBACK");
        }
        // The result arrives through the event loop, so the loop has to be pumped; sleeping alone
        // would never deliver it.
        ASSERT_TRUE(pump_until([&] { return result.has_value(); }, 10000));
        EXPECT_EQ(*result, c.removed);
        if (c.removed) {
            EXPECT_EQ(registered_folders, std::vector<std::string>{"/music/b"});
            EXPECT_EQ(rows_of("/music/a"), 0u);
            // The title follows the number of songs, not of folders: "/music/b" is still
            // registered but has no rows, so the "no folder chosen" text appears.
            EXPECT_EQ(log,
                      (std::vector<std::string>{"caches", "save:1", "refresh:0", "title:フォルダ未選択"}));
        } else {
            EXPECT_EQ(registered_folders.size(), 2u);
            EXPECT_TRUE(log.empty());
            // The overwritten file cannot be used as a database again, so it is replaced by a new
            // one with its table for whatever runs next.
            std::filesystem::remove(db.file());
            db.init_db();
        }
    }
}

// Scans running while their folder is removed store nothing afterwards.
class RemovalDuringScan : public RemovalFixture {
protected:
    // Guards release and reading, which the scan's worker threads share with the test. The
    // completion count needs no lock, as completions are delivered by the event loop on the test's
    // own thread.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int reading = 0;
    int completions = 0;
    struct Counter : LibraryListener {
        int& n;
        explicit Counter(int& n) : n(n) {}
        void on_scan_finished(const ScanFinished&) override { ++n; }
    } counter{completions};
    // Separate from the fixture's events, so the scans' notifications reach only the counter and
    // stay out of the log.
    LibraryEvents scan_events;
    std::unique_ptr<FolderScanner> scanner;

    void SetUp() override {
        RemovalFixture::SetUp();
        ScanFileReaders r;
        r.read_song_tags_and_cover = [this](const std::string& p) {
            std::unique_lock lock(m);
            ++reading;
            cv.notify_all();
            // Holds the scan inside a file until the gate opens, giving the test time to remove
            // the folder. The time limit keeps a failed test from hanging.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            TagsAndCover out;
            out.tags.title = fs::path(p).stem().string();
            return out;
        };
        r.encode_thumbnail = [](const std::string&) { return std::string(); };
        r.header_category = [](const std::string&) { return std::string("U"); };
        scan_events.add_listener(&counter);
        scanner = std::make_unique<FolderScanner>(library, registry, scan_events, r, 2);
    }
    // Blocks without running the event loop, so tasks the scan has queued stay queued. A failed
    // assertion here returns from this helper only, not from the calling test.
    void wait_reading(int n) {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return reading >= n; }));
    }
    // The flag is set under the lock so that a reader about to wait cannot miss the wake-up. The
    // gate stays open afterwards, and later scans pass straight through.
    void open_gate() {
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
    }
};

TEST_F(RemovalDuringScan, RemovedFolderGetsNoneOfTheScansSongs) {
    const fs::path a = dir.path() / "a", b = dir.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    for (int i = 0; i < 6; ++i) {
        test::write_file_bytes(a / (std::to_string(i) + ".mp3"), "x");
        test::write_file_bytes(b / (std::to_string(i) + ".mp3"), "x");
    }
    scanner->load_music_from_folder(a.string());
    scanner->load_music_from_folder(b.string());
    wait_reading(2);  // both scans are inside their files
    // Pumping runs the queued registrations while the files are still being read: a folder enters
    // the list before its songs are stored.
    ASSERT_TRUE(pump_until([&] { return registered_folders.size() == 2; }));
    ASSERT_TRUE(removal.remove_registered_folder(a.string()));
    open_gate();
    // The scan of the removed folder completes as well; only its songs are dropped. Waiting for
    // both makes sure that nothing can be stored after the checks.
    ASSERT_TRUE(pump_until([&] { return completions == 2; }));
    EXPECT_EQ(rows_of(a.string()), 0u);
    EXPECT_EQ(rows_of(b.string()), 6u);  // the other folder's scan is unaffected
    EXPECT_EQ(registered_folders, std::vector<std::string>{b.string()});
}

TEST_F(RemovalDuringScan, RemovalBeforeTheRegistrationRunsKeepsTheFolderOut) {
    const fs::path a = dir.path() / "a";
    fs::create_directories(a);
    test::write_file_bytes(a / "1.mp3", "x");
    // The trailing slash differs from the removal's spelling below, so both must come down to the
    // same normalised folder for the removal to reach this scan.
    scanner->load_music_from_folder(a.string() + "/");
    wait_reading(1);
    // The registration task is queued but has not run: the user removes the
    // folder (e.g. registered by an earlier run) right now.
    ASSERT_TRUE(removal.remove_registered_folder(a.string()));
    open_gate();
    // The pump now runs the late registration as well as the completion. The registration must
    // find itself outdated, or the folder would be back in the list.
    ASSERT_TRUE(pump_until([&] { return completions == 1; }));
    EXPECT_TRUE(registered_folders.empty());
    EXPECT_EQ(rows_of(a.string()), 0u);

    // Registered and scanned again, it gets all its songs anew.
    scanner->load_music_from_folder(a.string());
    // The earlier removal outdated only the scan that was running then; this one stores its song
    // and registers the folder.
    ASSERT_TRUE(pump_until([&] { return completions == 2; }));
    EXPECT_EQ(rows_of(a.string()), 1u);
    EXPECT_EQ(registered_folders, std::vector<std::string>{a.string()});
}

// Issuing and checking tickets (on the user-interface thread) never wait for a
// commit under way, which may itself wait for the database's lock.
TEST(ScanTicketsTest, IssuingAndCheckingNeverWaitForACommit) {
    ScanTickets tickets;
    const auto a = tickets.issue("/a");
    std::atomic<bool> in_commit{false};
    std::thread worker([&] {
        // The callback stands for the database commit. Its 500 ms sleep is far longer than the 200
        // ms allowed below, so a call that waited for it would show.
        tickets.run_if_current(a, [&] {
            in_commit = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        });
    });
    while (!in_commit) std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    const auto b = tickets.issue("/a");
    EXPECT_TRUE(tickets.is_current(b));
    // Makes the folder's earlier tickets outdated without waiting for the running commit, which is
    // where it differs from invalidate.
    tickets.bump("/a");
    EXPECT_FALSE(tickets.is_current(b));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    worker.join();
}

TEST(ScanTicketsTest, InvalidationWaitsForACommitUnderWay) {
    ScanTickets tickets;
    const auto a = tickets.issue("/a");
    const auto b = tickets.issue("/b");
    std::atomic<bool> in_commit{false}, committed{false};
    std::thread worker([&] {
        tickets.run_if_current(a, [&] {
            in_commit = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            committed = true;
        });
    });
    while (!in_commit) std::this_thread::yield();
    // Returns only once the running callback has ended. Without that wait a removal could delete
    // the rows first and the commit would then put them back.
    tickets.invalidate("/a");
    EXPECT_TRUE(committed);  // the removal's delete comes after that commit
    worker.join();

    bool ran = false;
    // An outdated ticket is refused before the callback is called, and the false result tells the
    // scan that nothing was stored.
    EXPECT_FALSE(tickets.run_if_current(a, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(tickets.is_current(b));
    EXPECT_TRUE(tickets.is_current(tickets.issue("/a")));  // a new scan of the folder may store
    // Reaches every folder, so the ticket for "/b", untouched by the invalidation of "/a", is
    // outdated now too.
    tickets.invalidate_all();
    EXPECT_FALSE(tickets.is_current(b));
}

}  // namespace
}  // namespace velmora
