// SPDX-License-Identifier: GPL-3.0-or-later
// The first scan of a folder full of hostile files: it finishes, stores one
// row for every regular audio file, no file holds it for long, and memory
// stays bounded. Registered folders are scanned at every start-up, so one
// file that crashed or hung here would do so at every start.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "library/audio_formats.h"
#include "library/audio_metadata.h"
#include "library/folder_registry.h"
#include "library/folder_scan.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "library/tag_fd_stream.h"
#include "library/tag_guard.h"
#include "tests/common/hostile_files.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

using test::pump_until;

using test::hostile::reset_peak_rss;
using test::hostile::status_kb;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

TEST(HostileCorpus, ScanFinishesStoresEveryRegularFileQuicklyWithBoundedMemory) {
    test::TempDir dir;
    const fs::path music = dir.path() / "music";
    fs::create_directories(music / "sub" / "deeper");

    // Every hostile content under every audio extension, spread over three levels.
    std::set<std::string> expected;              // the regular audio files: one row each
    std::map<std::string, std::string> hostile;  // path -> title a tag may also give
    std::uintmax_t corpus_bytes = 0;
    int n = 0;
    for (const auto& c : test::hostile::hostile_contents()) {
        const fs::path where = n % 3 == 0 ? music : (n % 3 == 1 ? music / "sub" : music / "sub" / "deeper");
        ++n;
        for (const auto& name : test::hostile::audio_names(c.kind)) {
            test::write_file_bytes(where / name, c.bytes);
            expected.insert((where / name).string());
            hostile[(where / name).string()] = c.tag_title;
            corpus_bytes += c.bytes.size();
        }
    }

    // A readable tag behind a mode that forbids reading.
    const std::string mp3 = test::read_file_bytes(test::fixture_path("tone.mp3"));
    const fs::path locked = music / "locked.mp3";
    test::write_file_bytes(locked,
                           test::hostile::id3_tag(4, test::hostile::frame_v4("TIT2", "\x03Secret")) + mp3);
    fs::permissions(locked, fs::perms::none);
    expected.insert(locked.string());
    // A link to a regular file is read like the file.
    const fs::path link = music / "link.m4a";
    fs::create_symlink(music / "moov-200000.m4a", link);
    expected.insert(link.string());
    hostile[link.string()] = "";
    // Entries that are no regular file: none may block the walk or be stored.
    ASSERT_EQ(mkfifo((music / "pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((music / "sub" / "pipe.flac").c_str(), 0600), 0);
    fs::create_directory_symlink(music, music / "sub" / "loop");  // a folder loop
    fs::create_directory_symlink("..", music / "sub" / "deeper" / "up");
    fs::create_symlink("self.flac", music / "self.flac");  // a link to itself
    fs::create_symlink("pong.ogg", music / "ping.ogg");    // two links to each other
    fs::create_symlink("ping.ogg", music / "pong.ogg");
    fs::create_symlink("missing.wav", music / "dangling.wav");
    fs::create_directories(music / "folder.mp3");

    SongDatabase db((dir.path() / "music_db.db").string());
    db.init_db();
    SongLibrary library(db);
    std::vector<std::string> registered_folders;
    FolderRegistry registry(registered_folders, [] {});
    int completions = 0;
    struct Counter : LibraryListener {
        int& n;
        explicit Counter(int& n) : n(n) {}
        void on_scan_finished(const ScanFinished&) override { ++n; }
    } counter{completions};
    LibraryEvents events;
    events.add_listener(&counter);
    const ScanFileReaders readers = default_scan_readers(nullptr);
    // The program reads with one thread per core, so the scan's peak is about
    // that many files' worth; eight keeps the bound below the same on any machine.
    constexpr unsigned SCAN_THREADS = 8;
    FolderScanner scanner(library, registry, events, readers, SCAN_THREADS);

    const bool peak_resettable = reset_peak_rss();
    const long rss_before_kb = status_kb("VmRSS:");
    const auto scan_start = Clock::now();
    scanner.load_music_from_folder(music.string());
    ASSERT_TRUE(pump_until([&] { return completions == 1; }, 60000)) << "the scan did not finish";
    const double scan_seconds = seconds_since(scan_start);

    // Exactly one row per regular audio file, nothing for the other entries.
    const std::vector<Song> songs = db.read_all_songs();
    std::multiset<std::string> stored;
    for (const auto& s : songs) stored.insert(s.filepath);
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
    EXPECT_EQ(stored.size(), expected.size()) << "a file stored twice";
    EXPECT_EQ(library.all_songs_data().size(), expected.size());
    EXPECT_EQ(registered_folders, std::vector<std::string>{music.string()});

    // Hostile files give the neutral record: the name as title (or a sane
    // title frame beside the hostile one), no tags, no cover.
    for (const auto& s : songs) {
        const auto it = hostile.find(s.filepath);
        if (it == hostile.end()) continue;
        SCOPED_TRACE(s.filepath);
        if (it->second.empty() || s.title != it->second) EXPECT_EQ(s.title, stem_of(s.filepath));
        EXPECT_EQ(s.album, "Unknown");
        EXPECT_EQ(s.artist, "Unknown");
        EXPECT_EQ(db.read_thumbnail(s.filepath).value_or("?"), "");
    }
    // The locked file keeps the defaults; root reads it anyway, so there the
    // mode proves nothing and only its row is checked.
    for (const auto& s : songs) {
        if (s.filepath != locked.string()) continue;
        if (geteuid() == 0)
            EXPECT_EQ(s.title, "Secret");
        else
            EXPECT_EQ(s.title, "locked");
    }

    // The scan's peak, threads and all.
    const long scan_peak_kb = status_kb("VmHWM:");
    ASSERT_GT(scan_peak_kb, 0);
    ASSERT_GT(rss_before_kb, 0);
    const long scan_growth_mb = (scan_peak_kb - rss_before_kb) / 1024;
    const bool bounds = !test::hostile::SANITIZED_BUILD;
    if (bounds)
        EXPECT_LT(scan_growth_mb, 512) << "peak memory of the scan grew by " << scan_growth_mb << " MB";

    // No file holds a reader for long or takes much memory: each one timed
    // through the scan's own record and the duration that playback reads.
    double longest = 0;
    std::string longest_file;
    long largest_file_mb = 0;
    for (const auto& path : expected) {
        SCOPED_TRACE(path);
        malloc_trim(0);  // memory the allocator kept from the last file would hide this one's peak
        reset_peak_rss();
        const long before_kb = status_kb("VmRSS:");
        const auto t0 = Clock::now();
        const std::optional<SongRecord> rec = make_scan_record(path, music.string(), readers);
        const double length = read_duration(path);
        const double took = seconds_since(t0);
        if (bounds) EXPECT_LT(took, 2.0);
        if (took > longest) {
            longest = took;
            longest_file = path;
        }
        if (peak_resettable && bounds) {
            const long grew_mb = (status_kb("VmHWM:") - before_kb) / 1024;
            EXPECT_LT(grew_mb, 128) << "one file took " << grew_mb << " MB";
            largest_file_mb = std::max(largest_file_mb, grew_mb);
        }
        ASSERT_TRUE(rec.has_value());  // every hostile file opens, so it is stored
        EXPECT_EQ(rec->filepath, path);
        EXPECT_GE(length, 0.0);
        // The scan's single opening reads what the two separate calls read.
        const TagsAndCover both = read_song_tags_and_cover(path);
        const TagRecord tags = read_song_tags(path);
        EXPECT_EQ(std::tie(both.tags.title, both.tags.album, both.tags.artist, both.tags.genre,
                           both.tags.track_num),
                  std::tie(tags.title, tags.album, tags.artist, tags.genre, tags.track_num));
        EXPECT_EQ(both.cover, extract_image_data(path));
    }

    std::cout << "[ hostile ] " << expected.size() << " regular files (" << corpus_bytes / 1024
              << " KB) + 9 other entries; rows stored " << songs.size() << "; scan " << scan_seconds
              << " s; longest file " << longest << " s (" << fs::path(longest_file).filename().string()
              << "); peak RSS growth: scan " << scan_growth_mb << " MB, one file " << largest_file_mb << " MB"
              << (peak_resettable ? "" : " (peak not resettable: measured since process start)") << "\n";
}

bool guard_accepts(const fs::path& path) {
    const auto stream = TagFdStream::open(path.string());
    if (!stream) return false;
    return is_safe_for_taglib(*stream, detect_audio_format(*stream, path.extension().string()));
}

// The guard's breadth limits sit where the cost starts to show, and a file at
// a limit is still read in full.
TEST(HostileCorpus, BreadthLimitsAcceptTheLimitAndRefuseOneMore) {
    using namespace test::hostile;
    test::TempDir dir;
    const std::string flac = test::read_file_bytes(test::fixture_path("tone.flac"));
    const std::string ogg = test::read_file_bytes(test::fixture_path("tone.ogg"));
    auto blocks = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += std::string(1, '\x02') + be24(1) + 'x';
        return out;
    };
    // tone.flac has four blocks (STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PADDING), plus the added one.
    const int own_blocks = 4 + 1;
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"fields-at-limit.flac",
         flac_with_block(flac, 4, vorbis_comment(MAX_VORBIS_FIELDS, MAX_VORBIS_FIELDS, "edge")), true},
        {"fields-over-limit.flac",
         flac_with_block(flac, 4, vorbis_comment(MAX_VORBIS_FIELDS + 1, MAX_VORBIS_FIELDS + 1, "edge")),
         false},
        {"fields-at-limit.ogg",
         ogg_with_comment(ogg, vorbis_comment(MAX_VORBIS_FIELDS, MAX_VORBIS_FIELDS, "edge")), true},
        {"fields-over-limit.ogg",
         ogg_with_comment(ogg, vorbis_comment(MAX_VORBIS_FIELDS + 1, MAX_VORBIS_FIELDS + 1, "edge")), false},
        {"blocks-at-limit.flac", flac_with_block(flac, 2, "x", blocks(MAX_FLAC_BLOCKS - own_blocks)), true},
        {"blocks-over-limit.flac", flac_with_block(flac, 2, "x", blocks(MAX_FLAC_BLOCKS - own_blocks + 1)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path() / c.name;
        test::write_file_bytes(p, c.bytes);
        EXPECT_EQ(guard_accepts(p), c.accepted);
        const auto t0 = Clock::now();
        const TagRecord tags = read_song_tags(p.string());
        if (!test::hostile::SANITIZED_BUILD) EXPECT_LT(seconds_since(t0), 2.0);
        const std::string name(c.name);
        if (name.starts_with("fields") && name.ends_with(".flac"))
            EXPECT_EQ(tags.title, c.accepted ? "edge" : stem_of(c.name));
    }
}

}  // namespace
}  // namespace velmora
