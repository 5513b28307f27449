// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/cover_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/common/test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Runs CoverCache and stamp_of against real files, with a fresh temporary directory for each test.
// A cover is stored under its path and pixel side, together with the FileStamp of the file it came
// from. find gives a row only when all of these match, and read then takes that row's id to fetch
// the bytes. Several tests open the same path again to show what outlives the object that wrote
// it. Where the database cannot be used, the calls must answer with misses, empty results or zero.
TEST(CoverCache, RowsCountOnlyForTheStampTheyWereMadeFrom) {
    test::TempDir dir;
    const std::string file = (dir.path() / COVER_CACHE_FILE).string();
    // The time is far above 2^53, where a double steps by 256, so the one-nanosecond change tried
    // below is noticed only if the stamp stays an exact integer.
    const FileStamp a{1'700'000'000'123'456'789, 4096};
    {
        CoverCache cache(file);
        EXPECT_FALSE(cache.find("/m/a.mp3", 140, a));
        const auto rows =
            cache.store({{"/m/a.mp3", a, QByteArray("cover-a")}, {"/m/b.mp3", a, QByteArray()}}, 140);
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_TRUE(rows[0] && rows[1]);
        EXPECT_TRUE(rows[0]->has_cover);
        EXPECT_FALSE(rows[1]->has_cover);  // a file without a cover is remembered too
    }
    // A later run (another connection) finds them.
    CoverCache cache(file);
    const auto hit = cache.find("/m/a.mp3", 140, a);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->has_cover);
    EXPECT_EQ(cache.read(hit->id), QByteArray("cover-a"));
    // A found row with has_cover false differs from a miss: the file is known to have no cover.
    const auto bare = cache.find("/m/b.mp3", 140, a);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->has_cover);
    EXPECT_TRUE(cache.read(bare->id).isEmpty());

    struct Miss {
        const char* why;
        std::string path;
        int side;
        FileStamp stamp;
    };
    // Each entry departs from the stored row in one respect only, so a wrong hit names the part
    // that find ignored.
    const std::vector<Miss> misses = {
        {"modified", "/m/a.mp3", 140, {a.mtime_ns + 1, a.size}},
        {"resized", "/m/a.mp3", 140, {a.mtime_ns, a.size + 1}},
        {"other pixel size", "/m/a.mp3", 280, a},
        {"other file", "/m/c.mp3", 140, a},
    };
    for (const auto& m : misses) EXPECT_FALSE(cache.find(m.path, m.side, m.stamp)) << m.why;

    // A changed file's new cover replaces its row.
    const FileStamp later{a.mtime_ns + 5, 5000};
    const auto again = cache.store({{"/m/a.mp3", later, QByteArray("cover-a2")}}, 140);
    ASSERT_TRUE(again[0]);
    EXPECT_FALSE(cache.find("/m/a.mp3", 140, a));
    EXPECT_EQ(cache.read(cache.find("/m/a.mp3", 140, later)->id), QByteArray("cover-a2"));
    // Still a.mp3 and b.mp3 at side 140: the second store took over a.mp3's row and did not add a
    // third.
    EXPECT_EQ(cache.row_count(), 2u);
}

TEST(CoverCache, PruneDropsTheRowsOfFilesNoLongerKept) {
    test::TempDir dir;
    CoverCache cache((dir.path() / COVER_CACHE_FILE).string());
    const FileStamp s{1, 2};
    cache.store({{"/m/a.mp3", s, QByteArray("a")}, {"/m/b.mp3", s, QByteArray("b")}}, 140);
    cache.store({{"/m/a.mp3", s, QByteArray("a2x")}}, 280);
    // prune takes the paths to keep and returns the number of rows removed, not files. Of three
    // rows, b.mp3's one goes here; the empty list below then removes a.mp3's two, at 140 and 280.
    EXPECT_EQ(cache.prune({"/m/a.mp3"}), 1u);
    EXPECT_TRUE(cache.find("/m/a.mp3", 140, s));
    EXPECT_TRUE(cache.find("/m/a.mp3", 280, s));
    EXPECT_FALSE(cache.find("/m/b.mp3", 140, s));
    EXPECT_EQ(cache.prune({}), 2u);
    EXPECT_EQ(cache.row_count(), 0u);
}

TEST(CoverCache, AFileThatCannotBeOpenedOnlyMisses) {
    test::TempDir dir;
    for (const std::string file : {std::string(), (dir.path() / "no" / "such" / "dir.db").string()}) {
        CoverCache cache(file);
        EXPECT_FALSE(cache.find("/m/a.mp3", 140, {1, 2}));
        const auto rows = cache.store({{"/m/a.mp3", {1, 2}, QByteArray("a")}}, 140);
        // The result keeps one entry per item even when nothing could be stored; the empty entry
        // reports the failure.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0]);
        EXPECT_TRUE(cache.read(1).isEmpty());
        EXPECT_EQ(cache.prune({}), 0u);
    }
    // Not a database at all.
    const fs::path junk = dir.path() / "junk.db";
    // SQLite looks at the header only when it first reads the file, so opening junk can succeed
    // and the error come later.
    test::write_file_bytes(junk, std::string(4096, 'x'));
    CoverCache cache(junk.string());
    EXPECT_FALSE(cache.find("/m/a.mp3", 140, {1, 2}));
    EXPECT_FALSE(cache.store({{"/m/a.mp3", {1, 2}, QByteArray("a")}}, 140)[0]);
}

TEST(CoverCache, AFileItCannotTrustIsNeitherReadNorWritten) {
    test::TempDir dir;
    const FileStamp s{1, 2};
    const fs::path good = dir.path() / "good.db";
    {
        // The scope closes the cache before its file is copied, since copy_file takes the main
        // file alone and not a write-ahead log beside it.
        CoverCache cache(good.string());
        ASSERT_TRUE(cache.store({{"/m/a.mp3", s, QByteArray("a")}}, 140)[0]);
    }
    struct Case {
        const char* why;
        std::function<fs::path(const fs::path& copy)> make;  // gives the file to open
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"a link to a good cache",
         [&](const fs::path& copy) {
             const fs::path link = copy.string() + ".link";
             fs::create_symlink(copy, link);
             return link;
         }},
        {"writable by the group",
         [](const fs::path& copy) {
             fs::permissions(copy, fs::perms::group_write, fs::perm_options::add);
             return copy;
         }},
        {"writable by others",
         [](const fs::path& copy) {
             fs::permissions(copy, fs::perms::others_write, fs::perm_options::add);
             return copy;
         }},
        {"not readable by us",
         [](const fs::path& copy) {
             // Root can read a file whatever its mode, so under root the miss has to come from
             // looking at the permission bits, not from a failed open.
             fs::permissions(copy, fs::perms::owner_read, fs::perm_options::remove);
             return copy;
         }},
        {"another user's",
         [](const fs::path& copy) {
             EXPECT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
             return copy;
         },
         true},
        {"its write-ahead log a link",
         [&](const fs::path& copy) {
             // The link's target does not exist. Writing a log through it would create
             // "elsewhere", which the loop checks for.
             fs::create_symlink(dir.path() / "elsewhere", copy.string() + "-wal");
             return copy;
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        const fs::path copy = dir.path() / ("case" + std::to_string(n++) + ".db");
        fs::copy_file(good, copy);
        // Replaces the mode outright, so the umask plays no part and each copy differs from a
        // usable cache only by what make does.
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        const fs::path file = c.make(copy);
        const auto before = test::read_file_bytes(good);
        CoverCache cache(file.string());
        // The copy holds exactly this row, so a miss shows that the file was refused. Likewise
        // prune({}) would return 1 if it were in use.
        EXPECT_FALSE(cache.find("/m/a.mp3", 140, s)) << c.why;
        EXPECT_FALSE(cache.store({{"/m/b.mp3", s, QByteArray("b")}}, 140)[0]) << c.why;
        EXPECT_EQ(cache.prune({}), 0u) << c.why;
        // Gives back the read permission one case removed, or the comparison could not read the
        // copy.
        fs::permissions(copy, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(test::read_file_bytes(copy), before) << c.why;
        EXPECT_FALSE(fs::exists(dir.path() / "elsewhere")) << c.why;
    }
    // The same file, ours and private, is used.
    CoverCache cache(good.string());
    EXPECT_TRUE(cache.find("/m/a.mp3", 140, s));
}

TEST(CoverCache, RowsOfAnotherFormAreMadeAgain) {
    test::TempDir dir;
    const std::string file = (dir.path() / COVER_CACHE_FILE).string();
    const FileStamp s{1, 2};
    {
        // An older build's file: the same table, its covers in another form.
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE covers (id INTEGER PRIMARY KEY, path TEXT NOT NULL, side INTEGER NOT NULL, "
            "mtime_ns INTEGER NOT NULL, size INTEGER NOT NULL, cover BLOB, UNIQUE (path, side))");
        // Path, side and stamp equal those asked for below, so only the form of the row can make
        // find miss.
        db.exec(
            "INSERT INTO covers (path, side, mtime_ns, size, cover) VALUES ('/m/a.mp3', 140, 1, 2, 'jpeg')");
    }
    {
        CoverCache cache(file);
        EXPECT_FALSE(cache.find("/m/a.mp3", 140, s));
        EXPECT_EQ(cache.row_count(), 0u);
        ASSERT_TRUE(cache.store({{"/m/a.mp3", s, QByteArray("card")}}, 140)[0]);
    }
    // Made again once: the next opening keeps it.
    CoverCache cache(file);
    // Fails if every opening emptied the table, not just the first one that meets the other form.
    const auto hit = cache.find("/m/a.mp3", 140, s);
    ASSERT_TRUE(hit);
    EXPECT_EQ(cache.read(hit->id), QByteArray("card"));
}

TEST(CoverCache, StampFollowsTheFilesTimeAndSize) {
    test::TempDir dir;
    const fs::path p = dir.path() / "a.mp3";
    EXPECT_FALSE(stamp_of(p.string()));
    EXPECT_FALSE(stamp_of(dir.str()));  // a folder
    EXPECT_FALSE(stamp_of(""));
    test::write_file_bytes(p, "abc");
    const auto first = stamp_of(p.string());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    // Sets the time explicitly, as two quick writes could get the same timestamp. The size stays
    // 3, so the time alone must change the stamp.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(10));
    const auto touched = stamp_of(p.string());
    ASSERT_TRUE(touched);
    EXPECT_NE(touched->mtime_ns, first->mtime_ns);
    EXPECT_EQ(touched->size, 3);
}

}  // namespace
}  // namespace velmora
