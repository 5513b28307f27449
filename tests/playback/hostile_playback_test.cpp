// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer meets the same hostile files as the scan: a double click on any
// stored row loads and starts it, so each must load (or fail) quickly and
// never take the program down, whatever decoder it reaches (SDL_mixer for
// mp3/flac/ogg/wav, our FFmpeg stream for m4a).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "playback/sdl_mixer.h"
#include "tests/common/hostile_files.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

class HostilePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto error = open_audio_device();
        ASSERT_FALSE(error) << *error;
    }
    static void TearDownTestSuite() { close_audio_device(); }
};

TEST_F(HostilePlayback, EveryHostileFileLoadsOrFailsQuicklyAndNeverCrashes) {
    test::TempDir dir;
    double longest = 0;
    std::string longest_file;
    long largest_mb = 0;
    int loaded = 0, refused = 0;
    SdlMixer m;
    ASSERT_TRUE(m.set_volume(0.0));
    for (const auto& c : test::hostile::hostile_contents()) {
        for (const auto& name : test::hostile::audio_names(c.kind)) {
            SCOPED_TRACE(name);
            const fs::path path = dir.path() / name;
            test::write_file_bytes(path, c.bytes);
            malloc_trim(0);  // memory kept from the last file would hide this one's peak
            const bool resettable = test::hostile::reset_peak_rss();
            const long before_kb = test::hostile::status_kb("VmRSS:");
            const auto t0 = Clock::now();
            if (m.load(path.string())) {
                ++loaded;
                // Let the audio thread decode a little of it before the stop.
                if (m.play()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m.stop();
                EXPECT_FALSE(m.is_busy());
            } else {
                ++refused;
                EXPECT_FALSE(m.last_error().empty()) << "a refused file says why";
                EXPECT_FALSE(m.play()) << "nothing stays loaded after a failed load";
            }
            const double took = std::chrono::duration<double>(Clock::now() - t0).count();
            if (!test::hostile::SANITIZED_BUILD) EXPECT_LT(took, 2.0);
            if (resettable && !test::hostile::SANITIZED_BUILD) {
                const long grew_mb = (test::hostile::status_kb("VmHWM:") - before_kb) / 1024;
                EXPECT_LT(grew_mb, 128) << "one file took " << grew_mb << " MB";
                largest_mb = std::max(largest_mb, grew_mb);
            }
            if (took > longest) {
                longest = took;
                longest_file = name;
            }
            fs::remove(path);
        }
    }
    // The mixer still plays a real file after all that.
    ASSERT_TRUE(m.load(test::fixture_path("tone.ogg").string())) << m.last_error();
    EXPECT_TRUE(m.play()) << m.last_error();
    m.stop();
    std::cout << "[ hostile ] mixer: " << loaded << " loaded, " << refused << " refused; longest " << longest
              << " s (" << longest_file << "); largest peak growth " << largest_mb << " MB\n";
}

// FFmpeg would inflate a compressed ID3v2 frame at the start of a file to
// the size it claims; our decoder starts behind such a tag. MPEG audio under
// an ".m4a" name is not what its name says and fails at once; behind the
// same tags, a real ".mp3" plays.
TEST_F(HostilePlayback, TaggedFilesLoadWithoutInflatingTheTagAndMustBeWhatTheirNameSays) {
    using namespace test::hostile;
    test::TempDir dir;
    const std::string audio = test::read_file_bytes(test::fixture_path("tone.mp3"));
    const std::string bomb = deflate_zeros(std::size_t(200) << 20);
    struct Case {
        const char* name;
        std::string tag;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"plain-tag.m4a", id3_tag(4, frame_v4("TIT2", "\x03x")), false},
        {"bomb-tag.m4a", id3_tag(4, frame_v4("APIC", syncsafe(0x0FFFFFFF) + bomb, 0x0009)), false},
        {"plain-tag.mp3", id3_tag(4, frame_v4("TIT2", "\x03x")), true},
        {"bomb-tag.mp3", id3_tag(4, frame_v4("APIC", syncsafe(0x0FFFFFFF) + bomb, 0x0009)), true},
    };
    SdlMixer m;
    ASSERT_TRUE(m.set_volume(0.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        test::write_file_bytes(path, c.tag + audio);
        const bool resettable = reset_peak_rss();
        const long before_kb = status_kb("VmRSS:");
        const auto t0 = Clock::now();
        const bool loaded = m.load(path.string());
        if (!SANITIZED_BUILD) EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 0.5);
        if (resettable && !SANITIZED_BUILD) EXPECT_LT((status_kb("VmHWM:") - before_kb) / 1024, 64);
        if (!c.plays) {
            EXPECT_FALSE(loaded);
            EXPECT_NE(m.last_error().find("not a .m4a file"), std::string::npos) << m.last_error();
            continue;
        }
        ASSERT_TRUE(loaded) << m.last_error();
        EXPECT_TRUE(m.play()) << m.last_error();
        EXPECT_TRUE(m.is_busy());
        m.stop();
    }
}

// A stored path that has since become a named pipe: opening it for reading
// would wait for a writer forever.
TEST_F(HostilePlayback, NamedPipeDoesNotBlockTheLoad) {
    test::TempDir dir;
    for (const char* name : {"pipe.mp3", "pipe.m4a"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / name;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        auto result = std::async(std::launch::async, [p = path.string()] {
            SdlMixer m;
            return m.load(p);
        });
        const bool returned = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (!returned) {
            // Release the blocked open so the test can end, then fail.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_TRUE(returned) << "the load blocked on a pipe";
        if (returned)
            EXPECT_FALSE(result.get());
        else
            result.wait();
    }
}

}  // namespace
}  // namespace velmora
