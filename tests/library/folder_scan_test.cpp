// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans over folder trees built here.
#include "library/folder_scan.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "library/path_utils.h"
#include "tests/common/folder_saver.h"
#include "tests/common/test_util.h"
#include "tests/library/library_log.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

const std::string NBSP = "\xC2\xA0";

using test::pump_until;

void touch(const fs::path& p, const std::string& bytes = "not really audio") {
    fs::create_directories(p.parent_path());
    test::write_file_bytes(p, bytes);
}

std::string stem_of(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    return name.substr(0, name.size() - last_extension_lower(name).size());
}

// Readers that need no real audio: the title is the file name's stem, the
// cover is the file's bytes when they start with "COVER".
ScanFileReaders fake_readers(std::function<void(const std::string&)> on_read = {}) {
    ScanFileReaders r;
    r.read_song_tags_and_cover = [on_read](const std::string& p) {
        if (on_read) on_read(p);
        TagsAndCover out;
        out.tags.title = stem_of(p);
        out.tags.album = "Album " + stem_of(p).substr(0, 1);
        std::string bytes = test::read_file_bytes(p);
        if (bytes.rfind("COVER", 0) == 0) out.cover = std::move(bytes);
        return out;
    };
    r.encode_thumbnail = [](const std::string& b) { return "thumb:" + std::to_string(b.size()); };
    r.header_category = [](const std::string& album) { return album.substr(album.size() - 1); };
    return r;
}

// The readers with another cover for every file.
ScanFileReaders with_cover(ScanFileReaders r,
                           std::function<std::optional<std::string>(const std::string&)> cover) {
    r.read_song_tags_and_cover = [tags = r.read_song_tags_and_cover, cover](const std::string& p) {
        TagsAndCover out = tags(p);
        out.cover = cover(p);
        return out;
    };
    return r;
}

// A database, a library, the folder list and a scanner whose hooks write a log.
class ScanFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path music = dir.path() / "music";
    SongDatabase db{(dir.path() / "music_db.db").string()};
    SongLibrary library{db};
    std::vector<std::string> registered_folders;
    int saves = 0;
    test::FolderSaver saver{[this] {
        ++saves;
        log.push_back("save");
    }};
    FolderRegistry registry{registered_folders, saver};
    std::vector<std::string> log;
    LibraryEvents events;
    test::LibraryLog events_log{events, library, log};
    int& completions = events_log.completions;
    std::string chosen;
    QString chooser_title;
    std::unique_ptr<FolderScanner> scanner;

    void SetUp() override {
        db.init_db();
        fs::create_directories(music);
    }

    struct Chooser : FolderChooser {
        ScanFixture& f;
        explicit Chooser(ScanFixture& f) : f(f) {}
        std::string choose_folder(const QString& title) override {
            f.chooser_title = title;
            return f.chosen;
        }
    } chooser{*this};

    void make_scanner(ScanFileReaders readers = fake_readers(), unsigned threads = 4) {
        scanner = std::make_unique<FolderScanner>(library, registry, events, std::move(readers), threads);
    }

    void scan_and_wait(const std::string& target, int expected_completions) {
        scanner->load_music_from_folder(target);
        ASSERT_TRUE(pump_until([&] { return completions >= expected_completions; }));
    }

    std::vector<Song> rows() const { return db.read_all_songs(); }
};

TEST(ScanPaths, ExtensionRules) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Song.MP3", true},    {"live.set.flac", true}, {"a.Ogg", true},      {"b.m4a", true},
        {"c.WAV", true},       {"cover.jpg", false},    {"clip.mp4", false},  {".mp3", false},
        {"..mp3", false},      {"mp3", false},          {"a.mp3.txt", false}, {"a.", false},
        {".hidden.mp3", true}, {"a..flac", true},       {"a.mp3 ", false},
    };
    for (const auto& [name, taken] : cases) EXPECT_EQ(is_audio_file_name(name), taken) << name;
}

TEST(ScanPaths, Normalisation) {
    struct Case {
        std::string in;
        char sep;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"/music/", '/', "/music"},
        {"/music//pop///", '/', "/music/pop"},
        {"/music/./pop/../rock", '/', "/music/rock"},
        {"/../music", '/', "/music"},
        {"/", '/', "/"},
        {"//music", '/', "/music"},
        {"music/../..", '/', ".."},
        {"./music", '/', "music"},
        {"", '/', "."},
        {"/a\\b/", '/', "/a\\b"},  // a backslash is a name character here
        {"C:/Users/me/Music/", '\\', "C:\\Users\\me\\Music"},
        {"C:\\Music\\\\pop\\.\\..\\rock\\", '\\', "C:\\Music\\rock"},
        {"C:/", '\\', "C:\\"},
        {"\\\\server\\share\\x\\..\\y", '\\', "\\\\server\\share\\y"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in, c.sep), c.out) << c.in;

    EXPECT_EQ(normalise_scan_path("/My" + NBSP + "Music/" + NBSP + "/"), "/My Music/ ");
    EXPECT_EQ(replace_no_break_spaces("a" + NBSP + NBSP + "b\xC2"), "a  b\xC2");
}

TEST(ScanWalk, OrderExtensionsAndLinks) {
    test::TempDir dir;
    const fs::path root = dir.path() / "r";
    for (const char* name : {"Song.MP3", "cover.jpg", "clip.mp4", ".mp3", "live.set.flac", "b.ogg", "noext"})
        touch(root / name);
    touch(root / "sub1" / "x.mp3");
    touch(root / "sub1" / "deep" / "y.flac");
    touch(root / "sub1" / "z.wav");
    touch(root / "sub2" / "w.m4a");
    touch(root / "dir.mp3" / "inside.mp3");  // a folder, walked into, not taken as a file
    fs::create_directory_symlink(root / "sub2", root / "link_dir");
    fs::create_directory_symlink(root, root / "sub2" / "loop");
    fs::create_symlink(root / "sub1" / "x.mp3", root / "link_file.mp3");
    fs::create_symlink(root / "missing.mp3", root / "dangling.mp3");
    ASSERT_EQ(mkfifo((root / "pipe.mp3").c_str(), 0600), 0);
    const bool can_lock = geteuid() != 0;
    touch(root / "locked" / "hidden.mp3");
    if (can_lock) fs::permissions(root / "locked", fs::perms::none);

    const std::string r = root.string();
    const auto files = list_audio_files(r);

    // The folder's own files come first, in the order the file system lists them.
    std::vector<std::string> own;
    for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name == "Song.MP3" || name == "live.set.flac" || name == "b.ogg" || name == "link_file.mp3")
            own.push_back(r + "/" + name);
    }
    ASSERT_GE(files.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + own.size()), own);

    // Then each sub-folder's whole tree in turn, its own files before deeper ones.
    std::set<std::string> expected = {
        r + "/Song.MP3",         r + "/live.set.flac", r + "/b.ogg",
        r + "/link_file.mp3",    r + "/sub1/x.mp3",    r + "/sub1/z.wav",
        r + "/sub1/deep/y.flac", r + "/sub2/w.m4a",    r + "/dir.mp3/inside.mp3"};
    if (!can_lock) expected.insert(r + "/locked/hidden.mp3");
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
    EXPECT_EQ(files.size(), expected.size());  // nothing twice through the links
    auto pos = [&](const std::string& p) {
        return std::find(files.begin(), files.end(), r + p) - files.begin();
    };
    EXPECT_LT(pos("/sub1/x.mp3"), pos("/sub1/deep/y.flac"));
    EXPECT_LT(pos("/sub1/z.wav"), pos("/sub1/deep/y.flac"));
    // Sub-trees are contiguous: the three files of sub1 sit together.
    std::vector<long> sub1 = {pos("/sub1/x.mp3"), pos("/sub1/z.wav"), pos("/sub1/deep/y.flac")};
    EXPECT_EQ(*std::max_element(sub1.begin(), sub1.end()) - *std::min_element(sub1.begin(), sub1.end()), 2);
}

// A walk on several threads gives the one-thread walk exactly: the same files
// with their states in the same order, the same folders it could not list,
// and every folder handed to on_folder once.
TEST(ScanWalk, ThreadsGiveTheSameWalk) {
    test::TempDir dir;
    const fs::path root = dir.path() / "r";
    touch(root / "top.mp3");
    // A chain of single folders first, then the branches.
    for (int a = 0; a < 7; ++a) {
        const fs::path artist = root / "only" / "chain" / ("artist" + std::to_string(a));
        touch(artist / "single.flac", std::string(std::size_t(a + 1), 'x'));
        for (int b = 0; b < a % 3 + 1; ++b)
            for (int t = 0; t < 3; ++t)
                touch(artist / ("album" + std::to_string(b)) / ("t" + std::to_string(t) + ".mp3"));
    }
    touch(root / "only" / "chain" / "between.ogg");
    fs::create_directories(root / "only" / "chain" / "empty");
    const bool can_lock = geteuid() != 0;
    touch(root / "only" / "chain" / "artist3" / "locked" / "hidden.mp3");
    if (can_lock) fs::permissions(root / "only" / "chain" / "artist3" / "locked", fs::perms::none);

    struct Seen {
        AudioWalk walk;
        std::multiset<std::string> folders;
    };
    auto walk_on = [&](unsigned threads) {
        Seen seen;
        std::mutex lock;
        seen.walk = walk_audio_files(
            root.string(), {},
            [&](const std::string& d) {
                const std::lock_guard<std::mutex> hold(lock);
                seen.folders.insert(d);
            },
            threads);
        return seen;
    };
    const Seen one = walk_on(1);
    ASSERT_EQ(one.walk.files.size(), can_lock ? 48u : 49u);
    EXPECT_EQ(one.walk.files.front().path, (root / "top.mp3").string());
    EXPECT_EQ(one.walk.unlisted.size(), can_lock ? 1u : 0u);
    for (unsigned threads : {2u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        const Seen many = walk_on(threads);
        ASSERT_EQ(many.walk.files.size(), one.walk.files.size());
        for (std::size_t i = 0; i < one.walk.files.size(); ++i) {
            EXPECT_EQ(many.walk.files[i].path, one.walk.files[i].path) << i;
            EXPECT_EQ(many.walk.files[i].state, one.walk.files[i].state) << i;
        }
        EXPECT_EQ(many.walk.unlisted, one.walk.unlisted);
        EXPECT_EQ(many.walk.unstatable, one.walk.unstatable);
        EXPECT_EQ(many.folders, one.folders);
    }
    if (can_lock) fs::permissions(root / "only" / "chain" / "artist3" / "locked", fs::perms::owner_all);
}

TEST(ScanRecord, FieldsComeFromTheReaders) {
    test::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string thumb;
    };
    const std::vector<Case> cases = {
        {"plain.mp3", "no art", ""},
        {"art.flac", "COVER1234", "thumb:9"},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.path() / c.name;
        touch(p, c.bytes);
        SongRecord r = make_scan_record(p.string(), "/reg", fake_readers()).value();
        EXPECT_EQ(r.filepath, p.string());
        EXPECT_EQ(r.folder_path, "/reg");
        EXPECT_EQ(r.title, stem_of(c.name));
        EXPECT_EQ(r.album, "Album " + c.name.substr(0, 1));
        EXPECT_EQ(r.artist, "Unknown");
        EXPECT_EQ(r.album_cat, c.name.substr(0, 1));
        EXPECT_EQ(r.thumb_b64, c.thumb) << c.name;
    }
    // An empty cover is no cover: the encoder is not asked.
    ScanFileReaders readers =
        with_cover(fake_readers(), [](const std::string&) { return std::optional<std::string>(""); });
    bool encoded = false;
    readers.encode_thumbnail = [&](const std::string&) {
        encoded = true;
        return std::string("x");
    };
    EXPECT_EQ(make_scan_record("/none.mp3", "/", readers).value().thumb_b64, "");
    EXPECT_FALSE(encoded);
    // A reader that throws leaves the defaults instead of ending the scan.
    readers.read_song_tags_and_cover = [](const std::string&) -> TagsAndCover {
        throw std::runtime_error("bad file");
    };
    SongRecord r = make_scan_record("/m/Track 1.mp3", "/m", readers).value();
    EXPECT_EQ(r.title, "Track 1");
    EXPECT_EQ(r.album, "Unknown");
    EXPECT_EQ(r.track_num, 0);
}

TEST(ScanRecord, FileGoneWhileReadIsNotStored) {
    test::TempDir dir;
    const fs::path p = dir.path() / "art.mp3";
    touch(p, "COVER1234");
    // The folder is unplugged while the file is read: the reader finds it
    // unreadable, and the file is left for a later scan.
    ScanFileReaders readers = fake_readers();
    readers.read_song_tags_and_cover = [&, real = readers.read_song_tags_and_cover](const std::string& path) {
        fs::remove(p);
        TagsAndCover out = real(path);
        out.tags.unreadable = ::access(path.c_str(), R_OK) != 0;
        return out;
    };
    EXPECT_FALSE(make_scan_record(p.string(), "/reg", readers).has_value());
    // A readable file without a cover is still stored.
    touch(p, "no art");
    EXPECT_TRUE(make_scan_record(p.string(), "/reg", fake_readers()).has_value());
}

TEST_F(ScanFixture, StoresNewFilesInWalkOrderUnderTheNormalisedFolder) {
    const fs::path folder = dir.path() / "My Music";
    touch(folder / "top.mp3");
    touch(folder / "Art.MP3", "COVERxx");
    touch(folder / "skip.txt");
    touch(folder / "sub" / "inner.ogg");
    touch(folder / "sub" / "deeper" / "last.wav");
    make_scanner();
    // Forward slashes, a doubled separator, a trailing one and a no-break space.
    const std::string target = dir.str() + "//My" + NBSP + "Music/";
    scan_and_wait(target, 1);

    const std::string reg = dir.str() + "/My Music";
    EXPECT_EQ(registered_folders, std::vector<std::string>{reg});
    const auto walk = list_audio_files(reg);
    auto songs = rows();
    ASSERT_EQ(songs.size(), 4u);
    ASSERT_EQ(walk.size(), 4u);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(songs[i].filepath, walk[i]);  // ids follow walk order
        EXPECT_EQ(songs[i].folder_path, reg);   // the registered folder, also for sub-folders
        EXPECT_EQ(songs[i].id, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(songs[0].filepath.substr(0, reg.size() + 1), reg + "/");
    SongDatabase check(db.file());
    EXPECT_EQ(check.read_thumbnail(reg + "/Art.MP3"), std::optional<std::string>("thumb:7"));
    EXPECT_EQ(check.read_thumbnail(reg + "/top.mp3"), std::optional<std::string>(""));
    EXPECT_EQ(log.back(), "title:4曲読み込み完了");
}

// Runs follow folder changes and are cut at a quarter of a thread's share.
TEST(ScanWorkRuns, OneFolderPerRunCutToShare) {
    auto album = [](const std::string& d, int n) {
        std::vector<std::string> f;
        for (int i = 0; i < n; ++i) f.push_back("/m/" + d + "/" + std::to_string(i) + ".mp3");
        return f;
    };
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::string> files;
        unsigned threads;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 4, {0}},
        // 30 files, 1 thread: runs of up to 7, and a new run at each folder.
        {"albums, one thread",
         join({album("a", 10), album("b", 10), album("c", 10)}),
         1,
         {0, 7, 10, 17, 20, 27, 30}},
        // 160 files, 2 threads: runs up to 20, so each album is one run.
        {"albums, two threads",
         join({album("a", 10), album("b", 10), album("c", 10), album("d", 10), album("e", 10), album("f", 10),
               album("g", 10), album("h", 10), album("i", 10), album("j", 10), album("k", 10), album("l", 10),
               album("m", 10), album("n", 10), album("o", 10), album("p", 10)}),
         2,
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}},
        // One flat folder: cut to a quarter of each thread's share.
        {"flat folder", album("flat", 12), 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"flat folder, one thread", album("flat", 12), 1, {0, 3, 6, 9, 12}},
        // A folder whose name starts with another's, and a sub-folder, are other folders.
        {"prefix is not a folder",
         join({album("a", 4), album("ab", 4), album("a/b", 4)}),
         1,
         {0, 3, 4, 7, 8, 11, 12}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_work_runs(c.files, c.threads), c.starts) << c.name;
}

// The tracks of an album share their cover. Threads must work on different
// albums at once, not all wait for the one thread encoding the album's
// cover; and each cover is still encoded once.
TEST_F(ScanFixture, ThreadsEncodeDifferentAlbumsAtOnce) {
    constexpr int ALBUMS = 16, TRACKS = 10;
    for (int a = 0; a < ALBUMS; ++a)
        for (int t = 0; t < TRACKS; ++t)
            touch(music / ("Album " + std::to_string(a)) / (std::to_string(t) + ".mp3"),
                  "COVER of Album " + std::to_string(a));
    std::mutex m;
    int in_flight = 0, most = 0, encodes = 0;
    ScanFileReaders readers = fake_readers();
    readers.encode_thumbnail = [&](const std::string& b) {
        {
            std::lock_guard lock(m);
            ++encodes;
            most = std::max(most, ++in_flight);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(m);
        --in_flight;
        return "thumb:" + b;
    };
    make_scanner(readers, 8);
    scan_and_wait(music.string(), 1);

    const auto songs = rows();
    ASSERT_EQ(songs.size(), std::size_t(ALBUMS * TRACKS));
    const auto walk = list_audio_files(music.string());
    SongDatabase check(db.file());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(songs[i].filepath, walk[i]);
        EXPECT_EQ(check.read_thumbnail(walk[i]),
                  "thumb:COVER of " + fs::path(walk[i]).parent_path().filename().string());
    }
    EXPECT_EQ(encodes, ALBUMS);
    // Handed out file by file, the eight threads stay within two albums.
    EXPECT_GE(most, 3);
}

TEST_F(ScanFixture, TasksWaitForTheEventLoopAndRunInOrder) {
    for (int i = 0; i < 12; ++i) touch(music / ("s" + std::to_string(i) + ".mp3"));
    make_scanner();
    scanner->load_music_from_folder(music.string());
    EXPECT_EQ(log, (std::vector<std::string>{"title:楽曲データを読み込み中...", "show"}));

    // The worker finishes without the event loop running: it has stored its
    // batch, yet none of its tasks has run.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rows().size() < 12 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rows().size(), 12u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(registered_folders.empty());

    ASSERT_TRUE(pump_until([&] { return completions == 1; }));
    const std::vector<std::string> expected = {
        "title:楽曲データを読み込み中...", "show", "save", "hide", "refresh:12", "covers", "grid",
        "title:12曲読み込み完了"};
    EXPECT_EQ(log, expected);
    // Handed over before the completion, after the fifth and the tenth record.
    EXPECT_EQ(scanner->display_update_requests(), 2);
    EXPECT_EQ(library.all_songs_data().size(), 12u);
}

TEST_F(ScanFixture, RescanAddsNewFilesAndReadsNoUnchangedOne) {
    touch(music / "a.mp3");
    touch(music / "b.mp3");
    std::mutex m;
    std::vector<std::string> reads;
    make_scanner(fake_readers([&](const std::string& p) {
        std::lock_guard lock(m);
        reads.push_back(fs::path(p).filename().string());
    }));
    scan_and_wait(music.string(), 1);
    ASSERT_EQ(rows().size(), 2u);

    // Nothing changed on disk: nothing read, nothing written, no reload; the
    // completion still refreshes the folder menu and counts.
    reads.clear();
    log.clear();
    scan_and_wait(music.string(), 2);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"title:楽曲データを読み込み中...", "show", "hide", "folders",
                                             "covers", "grid", "title:2曲読み込み完了"}));

    touch(music / "c.mp3");
    scan_and_wait(music.string() + "/", 3);
    EXPECT_EQ(reads, std::vector<std::string>{"c.mp3"});
    auto songs = rows();
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[2].filepath, music.string() + "/c.mp3");
    EXPECT_EQ(songs[2].id, 3);
    // Registered and saved once, however often it is scanned.
    EXPECT_EQ(registered_folders, std::vector<std::string>{music.string()});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(events_log.registered, std::vector<std::string>{music.string()});
}

TEST_F(ScanFixture, CompletionReloadsOnlyWhenRowsWereWritten) {
    touch(music / "a.mp3");
    touch(music / "b.mp3");
    make_scanner();
    scan_and_wait(music.string(), 1);
    ASSERT_EQ(library.all_songs_data().size(), 2u);

    struct Case {
        const char* what;
        std::function<void()> before;
        bool reloads;
        std::size_t songs;
    };
    const std::vector<Case> cases = {
        {"nothing new on disk", [] {}, false, 2},
        {"a new file", [&] { touch(music / "c.mp3"); }, true, 3},
        {"nothing new again", [] {}, false, 3},
        {"a row changed by another program",
         [&] {
             SQLite::Database other(db.file(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE songs SET title = 'renamed' WHERE title = 'a'");
         },
         true, 3},
        {"rows deleted by this program", [&] { db.delete_folder("/elsewhere"); }, true, 3},
    };
    int done = 1;
    for (const auto& c : cases) {
        c.before();
        log.clear();
        const auto generation = library.generation();
        scan_and_wait(music.string(), ++done);
        EXPECT_EQ(library.generation() != generation, c.reloads) << c.what;
        // The same rows as a reload would give, and the same title.
        EXPECT_EQ(library.all_songs_data().size(), c.songs) << c.what;
        EXPECT_EQ(library.all_songs_data().size(), rows().size()) << c.what;
        EXPECT_EQ(library.all_songs_data().front().title, rows().front().title) << c.what;
        const std::string title = "title:" + loaded_title_state(c.songs).toStdString();
        const std::string refresh = c.reloads ? "refresh:" + std::to_string(c.songs) : "folders";
        EXPECT_EQ(log, (std::vector<std::string>{"title:楽曲データを読み込み中...", "show", "hide", refresh,
                                                 "covers", "grid", title}))
            << c.what;
    }
}

TEST_F(ScanFixture, MissingFolderCompletesWithoutRegistrationOrDatabase) {
    SongDatabase(db.file()).insert_batch({SongRecord{"/old/x.mp3", "/old", "x", "U", "U", "U", 0, "U", ""}});
    // The real name holds the no-break space that normalising replaces.
    touch(dir.path() / ("a" + NBSP + "b") / "song.mp3");
    make_scanner();
    scan_and_wait(dir.str() + "/a" + NBSP + "b", 1);
    EXPECT_TRUE(registered_folders.empty());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(log.back(), "title:1曲読み込み完了");
}

TEST_F(ScanFixture, ChooserCancelDoesNothingAndAChoiceScans) {
    touch(music / "a.flac");
    make_scanner();
    chosen = "";
    scanner->select_and_load_folder(chooser);
    EXPECT_EQ(chooser_title.toStdString(), "音楽フォルダを選択してください");
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty());

    chosen = music.string();
    scanner->select_and_load_folder(chooser);
    ASSERT_TRUE(pump_until([&] { return completions == 1; }));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ScanFixture, ConcurrentScansLeaveOneRowPerFile) {
    const fs::path other = dir.path() / "other";
    for (int i = 0; i < 20; ++i) {
        touch(music / ("m" + std::to_string(i) + ".mp3"));
        touch(other / ("o" + std::to_string(i) + ".flac"));
    }
    // Hold every reader until files of both folders are being read, so the
    // scans truly overlap.
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> folders_seen;
    make_scanner(fake_readers([&](const std::string& p) {
        std::unique_lock lock(m);
        folders_seen.insert(fs::path(p).parent_path().string());
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return folders_seen.size() >= 2; });
    }));
    scanner->load_music_from_folder(music.string());
    scanner->load_music_from_folder(other.string());
    scanner->load_music_from_folder(music.string());  // the same folder twice at once
    ASSERT_TRUE(pump_until([&] { return completions == 3; }));

    auto songs = rows();
    ASSERT_EQ(songs.size(), 40u);
    std::set<std::string> paths;
    std::map<std::string, std::vector<const Song*>> by_folder;  // rows come in id order
    for (const auto& s : songs) {
        paths.insert(s.filepath);
        by_folder[s.folder_path].push_back(&s);
    }
    EXPECT_EQ(paths.size(), 40u);
    // Each batch is one transaction: a folder's rows are consecutive, in walk
    // order. (Ignored duplicates of the other scan may use up ids between
    // batches, so ids need not be dense.)
    for (const auto& [folder, rows_of_folder] : by_folder) {
        const auto walk = list_audio_files(folder);
        ASSERT_EQ(rows_of_folder.size(), walk.size()) << folder;
        const auto first =
            std::find_if(songs.begin(), songs.end(), [&](const Song& s) { return &s == rows_of_folder[0]; });
        for (std::size_t i = 0; i < walk.size(); ++i) EXPECT_EQ(first[i].filepath, walk[i]) << folder;
    }
    EXPECT_EQ(std::set<std::string>(registered_folders.begin(), registered_folders.end()),
              (std::set<std::string>{music.string(), other.string()}));
    EXPECT_EQ(registered_folders.size(), 2u);
    EXPECT_EQ(saves, 2);
    // Every completion hides the overlay and sets the count; the last has all songs.
    EXPECT_EQ(std::count(log.begin(), log.end(), "hide"), 3);
    EXPECT_EQ(log.back(), "title:40曲読み込み完了");
}

TEST_F(ScanFixture, DatabaseLockedBeyondTheWaitStoresNothingAndStillCompletes) {
    touch(music / "a.mp3");
    touch(music / "b.mp3");
    make_scanner();
    {
        // Another connection holds the write lock for longer than the 5 s wait;
        // reading (S3) still works, the batch (S4) cannot.
        SQLite::Database other(db.file(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        testing::internal::CaptureStdout();
        scanner->load_music_from_folder(music.string());
        ASSERT_TRUE(pump_until([&] { return completions == 1; }, 30000));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "楽曲データ保存エラー: database is locked\n");
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "hide"), 1);
    // The title does not claim a count of loaded songs.
    EXPECT_NE(std::find(log.begin(), log.end(), "refresh:0"), log.end());  // the reload still ran
    EXPECT_EQ(std::count(log.begin(), log.end(), "title:楽曲データの保存に失敗しました"), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.ends_with("曲読み込み完了"); }),
              0);
    EXPECT_EQ(registered_folders, std::vector<std::string>{music.string()});  // handed over before

    // The program goes on: the next scan stores the files.
    scan_and_wait(music.string(), 2);
    EXPECT_EQ(rows().size(), 2u);
}

// A batch that does not fit on the disk (here: the file-size limit a full
// disk would give) is rolled back and reported; the songs stored before stay.
TEST_F(ScanFixture, BatchThatDoesNotFitIsReportedAndLeavesTheDatabaseAsItWas) {
    db.insert_batch({SongRecord{"/old/x.mp3", "/old", "x", "U", "U", "U", 1, "U", ""}});
    const std::vector<Song> before = rows();
    for (int i = 0; i < 40; ++i) touch(music / ("s" + std::to_string(i) + ".mp3"), "COVER");
    ScanFileReaders readers = fake_readers();
    readers.encode_thumbnail = [](const std::string&) { return std::string(64 * 1024, 't'); };
    make_scanner(readers);

    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    struct rlimit small = old_limit;
    small.rlim_cur = fs::file_size(db.file()) + 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    scanner->load_music_from_folder(music.string());
    const bool done = pump_until([&] { return completions == 1; }, 30000);
    const std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(done);

    EXPECT_TRUE(out.starts_with("楽曲データ保存エラー: ")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_GT(out.size(), std::string("楽曲データ保存エラー: \n").size()) << "the reason is given";
    EXPECT_EQ(rows(), before);
    EXPECT_NE(std::find(log.begin(), log.end(), "refresh:1"), log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "title:楽曲データの保存に失敗しました"), 1);

    // With room again the next scan stores them and reports its count.
    scan_and_wait(music.string(), 2);
    EXPECT_EQ(rows().size(), 41u);
    EXPECT_EQ(log.back(), "title:41曲読み込み完了");
}

// The completion's reload on the user-interface thread while another process
// holds the database: no event takes longer than the short wait, and the
// reload comes back by itself once the lock is gone.
TEST_F(ScanFixture, LockedDatabaseAtTheReloadDoesNotHoldTheWindow) {
    touch(music / "a.mp3");
    touch(music / "b.mp3");
    make_scanner();
    scanner->load_music_from_folder(music.string());
    // The worker stores without the event loop; its completion waits in the queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rows().size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rows().size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    SQLite::Database other(db.file(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    std::chrono::steady_clock::duration longest{};
    const auto held_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < held_until) {
        const auto t0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(completions, 1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 400);
    EXPECT_TRUE(library.all_songs_data().empty());
    EXPECT_EQ(log.back(), "hide");  // nothing after the overlay yet: the reload waits for the lock

    other.exec("ROLLBACK");
    ASSERT_TRUE(pump_until([&] { return log.back() == "title:2曲読み込み完了"; }, 3000));
    EXPECT_EQ(library.all_songs_data().size(), 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "refresh:2"), 1);
}

// Two scans at once, the first cannot store its batch: the second's completion
// does not cover that with a count title; the next scan, once all are done,
// starts afresh.
TEST_F(ScanFixture, FailedStoreKeepsTheTitleForTheRestOfItsWave) {
    for (int i = 0; i < 40; ++i) touch(music / "big" / ("s" + std::to_string(i) + ".mp3"), "COVER");
    touch(music / "small" / "x.mp3", "COVER");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ScanFileReaders readers = fake_readers([&](const std::string& p) {
        if (p.find("/small/") == std::string::npos) return;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    });
    readers.encode_thumbnail = [](const std::string&) { return std::string(64 * 1024, 't'); };
    make_scanner(readers);

    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = fs::file_size(db.file()) + 256 * 1024;  // room for one song, not for forty
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    scanner->load_music_from_folder((music / "big").string());
    scanner->load_music_from_folder((music / "small").string());
    const bool first = pump_until([&] { return completions == 1; }, 30000);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    const bool second = pump_until([&] { return completions == 2; }, 30000);
    const std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(first && second);

    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    ASSERT_EQ(rows().size(), 1u);  // the second scan stored its song
    auto is_count = [](const std::string& l) { return l.ends_with("曲読み込み完了"); };
    EXPECT_EQ(std::count_if(log.begin(), log.end(), is_count), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "refresh:1"), 1);

    scan_and_wait((music / "small").string(), 3);
    EXPECT_EQ(log.back(), "title:1曲読み込み完了");
}

TEST_F(ScanFixture, UnreadableDatabaseStoresNothingAndHidesTheOverlay) {
    touch(music / "a.mp3");
    const std::string garbage(4096, 'g');
    test::write_file_bytes(db.file(), garbage);
    make_scanner();
    testing::internal::CaptureStdout();
    scan_and_wait(music.string(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "楽曲データ保存エラー: file is not a database\n");
    EXPECT_EQ(test::read_file_bytes(db.file()), garbage);
    // The reload fails too, which ends the completion after the report.
    EXPECT_EQ(log, (std::vector<std::string>{"title:楽曲データを読み込み中...", "show", "save", "hide",
                                             "title:楽曲データの保存に失敗しました"}));
}

TEST_F(ScanFixture, DestroyedScannerDropsLateTasks) {
    touch(music / "a.mp3");
    std::mutex m;
    std::condition_variable cv;
    bool release = false, reading = false;
    make_scanner(fake_readers([&](const std::string&) {
        std::unique_lock lock(m);
        reading = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    }));
    scanner->load_music_from_folder(music.string());
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return reading; }));
    }
    scanner.reset();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rows().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"title:楽曲データを読み込み中...", "show"}));
}

TEST_F(ScanFixture, RealReadersOverFixturesAndHostileEntries) {
    for (const char* ext : {"mp3", "flac", "ogg", "wav", "m4a"})
        fs::copy_file(test::fixture_path(std::string("tone.") + ext), music / (std::string("tone.") + ext));
    {
        // A cover in the FLAC copy.
        TagLib::FLAC::File f((music / "tone.flac").c_str());
        auto* pic = new TagLib::FLAC::Picture;
        const std::string jpg = test::read_file_bytes(test::fixture_path("cover.jpg"));
        pic->setData(TagLib::ByteVector(jpg.data(), static_cast<unsigned>(jpg.size())));
        pic->setMimeType("image/jpeg");
        pic->setType(TagLib::FLAC::Picture::FrontCover);
        f.addPicture(pic);
        ASSERT_TRUE(f.save());
    }
    {
        // Opus in an .ogg file, with a cover and a title the .ogg rule ignores.
        fs::copy_file(test::fixture_path("tone_opus.ogg"), music / "opus.ogg");
        TagLib::Ogg::Opus::File f((music / "opus.ogg").c_str());
        f.tag()->addField("TITLE", "Ignored");
        auto* pic = new TagLib::FLAC::Picture;
        const std::string png = test::read_file_bytes(test::fixture_path("cover.png"));
        pic->setData(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        pic->setMimeType("image/png");
        pic->setType(TagLib::FLAC::Picture::FrontCover);
        f.tag()->addPicture(pic);
        ASSERT_TRUE(f.save());
    }
    touch(music / "garbage.mp3", std::string(3000, '\x7f'));
    touch(music / "empty.ogg", "");
    ASSERT_EQ(mkfifo((music / "pipe.mp3").c_str(), 0600), 0);  // reading it would never end
    fs::create_directory_symlink(music, music / "loop");
    make_scanner(default_scan_readers(nullptr));
    scan_and_wait(music.string(), 1);

    auto songs = rows();
    ASSERT_EQ(songs.size(), 8u);
    SongDatabase check(db.file());
    for (const auto& s : songs) {
        SCOPED_TRACE(s.filepath);
        EXPECT_EQ(s.title, stem_of(s.filepath));  // no title tags: the file name
        EXPECT_EQ(s.album, "Unknown");
        EXPECT_EQ(s.album_cat, "U");
        const std::string thumb = check.read_thumbnail(s.filepath).value_or("?");
        if (s.filepath.ends_with("tone.flac") || s.filepath.ends_with("opus.ogg")) {
            auto img = image::decode_thumbnail(thumb);
            ASSERT_TRUE(img.has_value());
            EXPECT_EQ(img->size(), QSize(70, 70));
        } else {
            EXPECT_EQ(thumb, "");
        }
    }
}

// A file that goes away between the walk and its reading (its folder renamed
// mid-scan, say) is not stored with blank tags: the next scan stores it whole.
TEST_F(ScanFixture, FileGoneMidScanIsLeftForTheNextScan) {
    for (const char* name : {"a", "b", "c"}) {
        const fs::path p = music / (std::string(name) + ".mp3");
        fs::copy_file(test::fixture_path("tone.mp3"), p);
        TagLib::MPEG::File f(p.c_str());
        f.ID3v2Tag(true)->setTitle(TagLib::String(std::string("Song ") + name));
        f.ID3v2Tag(true)->setAlbum("Tides");
        ASSERT_TRUE(f.save());
    }
    const fs::path away = dir.path() / "away.mp3";
    std::atomic<bool> take_away{true};
    auto take_b_away = [&](const std::string& p) {
        if (take_away && p.ends_with("/b.mp3")) fs::rename(p, away);
    };
    // The file goes before the scan opens it.
    ScanFileReaders readers = default_scan_readers(nullptr);
    readers.read_song_tags_and_cover = [&, real = readers.read_song_tags_and_cover](const std::string& p) {
        take_b_away(p);
        return real(p);
    };
    auto titles = [&] {
        std::map<std::string, std::string> out;
        for (const auto& s : rows()) out[fs::path(s.filepath).filename().string()] = s.title + "|" + s.album;
        return out;
    };
    make_scanner(readers);
    scan_and_wait(music.string(), 1);
    EXPECT_EQ(titles(),
              (std::map<std::string, std::string>{{"a.mp3", "Song a|Tides"}, {"c.mp3", "Song c|Tides"}}));

    take_away = false;
    fs::rename(away, music / "b.mp3");
    scan_and_wait(music.string(), 2);
    EXPECT_EQ(titles(),
              (std::map<std::string, std::string>{
                  {"a.mp3", "Song a|Tides"}, {"b.mp3", "Song b|Tides"}, {"c.mp3", "Song c|Tides"}}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The tracks of an album share their cover: each distinct cover is encoded
// once, also when several threads meet it at the same moment, and every
// record gets the same text as without the memo.
TEST(CoverThumbnailMemo, EachDistinctCoverEncodedOnceAcrossThreads) {
    std::atomic<int> calls{0};
    auto encode = [&](const std::string& b) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // others arrive meanwhile
        return "thumb:" + b;
    };
    struct Case {
        const char* name;
        std::size_t capacity;
        std::vector<std::string> covers;  // in reading order
        int expected_encodes;
    };
    const std::vector<Case> cases = {
        {"one album", 32, std::vector<std::string>(12, "A"), 1},
        {"albums in turn", 32, {"A", "A", "B", "B", "A", "C", "C"}, 3},
        // Same size and first bytes: told apart by content, not hash alone.
        {"near twins", 32, {"AAAA1", "AAAA2", "AAAA1"}, 2},
        // A cover met again after the memo forgot it is encoded again.
        {"forgotten", 2, {"A", "B", "C", "A"}, 4},
    };
    for (const auto& c : cases) {
        calls = 0;
        CoverThumbnailMemo memo(c.capacity);
        std::vector<std::string> got(c.covers.size());
        if (c.capacity > 2) {
            std::vector<std::thread> pool;
            for (std::size_t i = 0; i < c.covers.size(); ++i)
                pool.emplace_back([&, i] { got[i] = memo.thumbnail_of(c.covers[i], encode); });
            for (auto& t : pool) t.join();
        } else {
            for (std::size_t i = 0; i < c.covers.size(); ++i) got[i] = memo.thumbnail_of(c.covers[i], encode);
        }
        for (std::size_t i = 0; i < c.covers.size(); ++i) EXPECT_EQ(got[i], "thumb:" + c.covers[i]) << c.name;
        // The records of one cover hold one copy of its text.
        if (c.capacity > 2) {
            const SharedText a = memo.thumbnail_of(c.covers[0], encode);
            const SharedText b = memo.thumbnail_of(c.covers[0], encode);
            EXPECT_EQ(a.str().data(), b.str().data()) << c.name;
        }
        EXPECT_EQ(calls.load(), c.expected_encodes) << c.name;
        EXPECT_EQ(memo.encodes(), std::size_t(c.expected_encodes)) << c.name;
    }
    // An encoder that throws gives no thumbnail, to the waiters as well.
    CoverThumbnailMemo memo;
    auto boom = [](const std::string&) -> std::string { throw std::runtime_error("bad"); };
    EXPECT_EQ(memo.thumbnail_of("X", boom), "");
    EXPECT_EQ(memo.thumbnail_of("X", boom), "");
}

}  // namespace
}  // namespace velmora
