// SPDX-License-Identifier: GPL-3.0-or-later
// The real SDL2_mixer stream on the dummy audio driver, and the engine over it.
#include "playback/sdl_mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "library/song_database.h"
#include "library/song_library.h"
#include "playback/playback_engine.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

class SdlMixerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto error = open_audio_device();
        ASSERT_FALSE(error) << *error;
    }
    static void TearDownTestSuite() { close_audio_device(); }

    // Waits up to `seconds` for the stream to stop being busy.
    static bool ends_within(const SdlMixer& m, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!m.is_busy()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !m.is_busy();
    }
};

TEST_F(SdlMixerTest, EachDecodableFormatLoadsPlaysPausesSeeksAndEnds) {
    for (const char* name : {"tone.mp3", "tone.flac", "tone.ogg", "tone_opus.ogg", "tone.wav", "tone.m4a"}) {
        SCOPED_TRACE(name);
        SdlMixer m;
        ASSERT_TRUE(m.set_volume(0.0));
        ASSERT_TRUE(m.load(test::fixture_path(name).string())) << m.last_error();
        EXPECT_FALSE(m.is_busy()) << "loading does not start the stream";

        ASSERT_TRUE(m.play()) << m.last_error();
        EXPECT_TRUE(m.is_busy());
        m.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m.resume();
        EXPECT_TRUE(m.is_busy());

        ASSERT_TRUE(m.play_from(0.5)) << m.last_error();
        EXPECT_TRUE(m.is_busy());

        // The stream plays once and stops by itself at its end.
        ASSERT_TRUE(m.play_from(0.8)) << m.last_error();
        EXPECT_TRUE(ends_within(m, 5.0)) << "no looping";

        // Still loaded after its end: a seek restarts it, a stop ends it.
        ASSERT_TRUE(m.play_from(0.2)) << m.last_error();
        EXPECT_TRUE(m.is_busy());
        m.stop();
        EXPECT_FALSE(m.is_busy());
        m.resume();  // harmless on a stopped stream
        EXPECT_FALSE(m.is_busy());
        ASSERT_TRUE(m.play_from(0.1)) << m.last_error();
        EXPECT_TRUE(m.is_busy());
        m.stop();
    }
}

TEST_F(SdlMixerTest, FilesThatCannotBeLoadedGiveTheMixersMessage) {
    test::TempDir dir;
    const auto not_audio = dir.path() / "fake.mp3";
    test::write_file_bytes(not_audio, std::string(4096, 'x'));
    const auto fake_m4a = dir.path() / "fake.m4a";
    test::write_file_bytes(fake_m4a, "not an mp4 container");
    for (const auto& path : {not_audio, dir.path() / "missing.flac", fake_m4a}) {
        SCOPED_TRACE(path.string());
        SdlMixer m;
        ASSERT_TRUE(m.load(test::fixture_path("tone.wav").string()));
        EXPECT_FALSE(m.load(path.string()));
        EXPECT_FALSE(m.last_error().empty());
        // The previous stream is gone with the failed load.
        EXPECT_FALSE(m.play());
        EXPECT_EQ(m.last_error(), "no music loaded");
        EXPECT_FALSE(m.play_from(0.5));
        EXPECT_FALSE(m.is_busy());
    }
}

TEST_F(SdlMixerTest, VolumeAcceptsTheStoredRangeAndRejectsNaN) {
    SdlMixer m;
    for (double v : {0.0, 0.2, 1.0, 1.5, -0.1}) EXPECT_TRUE(m.set_volume(v)) << v;
    EXPECT_FALSE(m.set_volume(std::nan("")));
    EXPECT_EQ(m.last_error(), "volume is not a number");
}

TEST_F(SdlMixerTest, EngineOverTheRealMixer) {
    test::TempDir dir;
    const std::string good = (dir.path() / "tone.ogg").string();
    std::filesystem::copy_file(test::fixture_path("tone.ogg"), good);
    const std::string bad = (dir.path() / "broken.mp3").string();
    test::write_file_bytes(bad, std::string(2048, '\0'));

    SongDatabase db((dir.path() / "music_db.db").string());
    db.init_db();
    SongLibrary library(db);
    library.load_songs_from_db();
    PlaybackState state;
    state.current_volume_val = 0;
    SdlMixer mixer;
    SteadyClock clock;
    std::ostringstream out;
    // Two-second songs without covers, an empty list, and polls run by hand.
    struct Parts : SongFiles, NextSongs, Scheduler {
        int next_calls = 0;
        double read_duration(const std::string&) const override { return 2.0; }
        void play_next_song() override { ++next_calls; }
        std::optional<std::string> peek_next_song() override { return std::nullopt; }
        std::uint64_t play_order_stamp() const override { return 0; }
        std::vector<Song> filtered_songs() const override { return {}; }
        void run_later(int ms, std::function<void()>) override {
            if (ms != PROGRESS_POLL_MS) ADD_FAILURE() << "no start is asked for here";
        }
    } parts;
    int& next_calls = parts.next_calls;
    PlaybackEngine engine(state, mixer, clock, library, parts, parts, parts, out);

    engine.play_song_direct(good);
    EXPECT_TRUE(mixer.is_busy());
    EXPECT_TRUE(state.was_playing);
    EXPECT_TRUE(out.str().empty()) << out.str();

    engine.toggle_play_pause();
    EXPECT_TRUE(state.is_paused);
    engine.seek_to_position(1.0);
    EXPECT_TRUE(state.is_paused) << "a seek while paused stays paused";
    EXPECT_EQ(state.pause_offset, 1.0);
    engine.toggle_play_pause();
    EXPECT_FALSE(state.is_paused);
    engine.update_progress();
    EXPECT_GE(state.current_seek_position, 1.0);
    EXPECT_LE(state.current_seek_position, 2.0);

    // A start that fails: the line with the mixer's message; the file is
    // current, the end of the stopped stream is handled at the next poll.
    engine.play_song_direct(bad);
    EXPECT_EQ(out.str().rfind("再生エラー: ", 0), 0u) << out.str();
    EXPECT_GT(out.str().size(), std::string("再生エラー: \n").size()) << "the mixer's own text follows";
    EXPECT_EQ(state.current_file_path, bad);
    EXPECT_TRUE(state.was_playing);
    EXPECT_FALSE(mixer.is_busy());
    engine.update_progress();
    EXPECT_EQ(next_calls, 1);
    EXPECT_FALSE(state.was_playing);

    // Nothing is loaded any more, so a seek fails with its own line.
    engine.seek_to_position(0.5);
    EXPECT_NE(out.str().find("シークエラー: no music loaded\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace velmora
