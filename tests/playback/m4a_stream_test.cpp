// SPDX-License-Identifier: GPL-3.0-or-later
// The m4a stream: FFmpeg decoding, the WAV view the mixer reads, and real
// playback through SDL_mixer on the dummy audio driver.
//
// Fixtures (generated tones, so the expected samples are known):
//   m4a_play_aac.m4a:  ffmpeg -f lavfi -i
//   "aevalsrc=0.3*sin(2*PI*(300+150*t)*t)|0.3*sin(2*PI*(500-100*t)*t):s=22050:d=2"
//                      -c:a aac -b:a 48k -map_metadata -1 -fflags +bitexact -flags:a +bitexact -movflags
//                      +faststart
//   m4a_play_alac.m4a: ffmpeg -f lavfi -i "aevalsrc=0.3*sin(2*PI*(300+150*t)*t):s=8000:d=1"
//                      -c:a alac -sample_fmt s16p -map_metadata -1 -fflags +bitexact   (index at the end)
#include "playback/m4a_stream.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "playback/m4a_decoder.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using test::fixture_path;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;

double left_tone(double t) { return 0.3 * std::sin(2 * std::numbers::pi * (300 + 150 * t) * t); }
double right_tone(double t) { return 0.3 * std::sin(2 * std::numbers::pi * (500 - 100 * t) * t); }

struct FixtureCase {
    std::string file;
    int rate;
    int channels;
    int64_t frames;
    bool lossless;
};

const std::vector<FixtureCase> FIXTURES = {
    {"m4a_play_aac.m4a", 22050, 2, 44100, false},
    {"m4a_play_alac.m4a", 8000, 1, 8000, true},
};

std::unique_ptr<M4aDecoder> open_fixture(const std::string& name) {
    std::string error;
    auto d = M4aDecoder::open(fixture_path(name).string(), &error);
    EXPECT_TRUE(d) << name << ": " << error;
    return d;
}

std::vector<uint8_t> read_all(M4aDecoder& d) {
    std::vector<uint8_t> out;
    uint8_t piece[1000];  // not a multiple of the frame size on purpose
    for (;;) {
        const size_t n = d.read(static_cast<int64_t>(out.size()), piece, sizeof piece);
        if (n == 0) break;
        out.insert(out.end(), piece, piece + n);
    }
    return out;
}

int16_t sample_at(const std::vector<uint8_t>& pcm, size_t index) {
    return static_cast<int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

// Normalised correlation of one channel of the decoded PCM, shifted by `lag`
// samples, with a reference tone.
double correlation(const std::vector<uint8_t>& pcm, int channels, int channel, int rate, int64_t frames,
                   const std::function<double(double)>& tone, int lag = 0) {
    double xy = 0, xx = 0, yy = 0;
    for (int64_t i = 8; i < frames - 8; ++i) {
        const double x = sample_at(pcm, static_cast<size_t>((i + lag) * channels + channel)) / 32768.0;
        const double y = tone(static_cast<double>(i) / rate);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xy / std::sqrt(xx * yy);
}

TEST(M4aDecoder, DecodesFixturesToTheirTones) {
    for (const auto& c : FIXTURES) {
        SCOPED_TRACE(c.file);
        auto d = open_fixture(c.file);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->sample_rate(), c.rate);
        EXPECT_EQ(d->channels(), c.channels);
        EXPECT_EQ(d->bytes_per_frame(), 2 * c.channels);
        EXPECT_EQ(d->frame_count(), c.frames);

        const auto pcm = read_all(*d);
        const int64_t decoded = static_cast<int64_t>(pcm.size()) / d->bytes_per_frame();
        // AAC ends on whole 1024-sample frames; the encoder's priming is gone.
        EXPECT_GE(decoded, c.frames);
        EXPECT_LT(decoded, c.frames + 1024);
        EXPECT_EQ(d->seek_count(), 0) << "reading straight through must not seek";

        // Samples in place: the priming not skipped, or the channels swapped,
        // would leave the tones uncorrelated (about 0.02); and the best match
        // is at no shift at all.
        const std::vector<std::function<double(double)>> tones = {left_tone, right_tone};
        for (int ch = 0; ch < c.channels; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const double in_place = correlation(pcm, c.channels, ch, c.rate, c.frames, tones[ch]);
            EXPECT_GT(in_place, 0.9);
            for (int lag : {-2, -1, 1, 2})
                EXPECT_GT(in_place, correlation(pcm, c.channels, ch, c.rate, c.frames, tones[ch], lag));
        }
        if (c.lossless) {
            int worst = 0;
            for (int64_t i = 0; i < c.frames; ++i) {
                const int expected = static_cast<int>(std::lround(left_tone(double(i) / c.rate) * 32767));
                worst = std::max(worst, std::abs(sample_at(pcm, static_cast<size_t>(i)) - expected));
            }
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(M4aDecoder, RandomReadsMatchStraightDecoding) {
    for (const auto& c : FIXTURES) {
        SCOPED_TRACE(c.file);
        auto straight = open_fixture(c.file);
        ASSERT_TRUE(straight);
        const auto all = read_all(*straight);
        const int bpf = straight->bytes_per_frame();

        auto d = open_fixture(c.file);
        ASSERT_TRUE(d);
        // Forwards, backwards, far, near, odd byte offsets, back to the start.
        const std::vector<int64_t> offsets = {int64_t(c.frames / 2) * bpf,
                                              0,
                                              7 * bpf + 1,
                                              int64_t(c.frames - 500) * bpf,
                                              int64_t(c.frames / 4) * bpf,
                                              3,
                                              int64_t(c.frames / 4 + 1) * bpf,
                                              int64_t(c.frames / 3) * bpf + 1};
        // A one-sample shift of these tones moves samples by far more than
        // AAC's own run-to-run differences; ALAC must match exactly.
        const int tolerance = c.lossless ? 0 : 200;
        for (int64_t off : offsets) {
            SCOPED_TRACE("offset " + std::to_string(off));
            std::vector<uint8_t> got(2000);
            const size_t n = d->read(off, got.data(), got.size());
            const size_t expected_n = std::min<size_t>(got.size(), all.size() - static_cast<size_t>(off));
            ASSERT_EQ(n, expected_n);
            // Compare whole samples; an odd offset starts mid-sample.
            const int64_t first = (off + 1) / 2;
            int worst = 0;
            for (int64_t s = first; 2 * s + 1 < off + static_cast<int64_t>(n); ++s) {
                const uint8_t* g = got.data() + (2 * s - off);
                const int value = static_cast<int16_t>(g[0] | (g[1] << 8));
                worst = std::max(worst, std::abs(value - sample_at(all, static_cast<size_t>(s))));
            }
            EXPECT_LE(worst, tolerance);
        }
        EXPECT_GE(d->seek_count(), 2) << "the backward reads seek";

        uint8_t byte = 0;
        EXPECT_EQ(d->read(static_cast<int64_t>(all.size()), &byte, 1), 0u) << "nothing after the end";
        EXPECT_EQ(d->read(static_cast<int64_t>(all.size()) + 10 * c.rate * bpf, &byte, 1), 0u);
        // And it recovers from running off the end.
        std::vector<uint8_t> again(64);
        ASSERT_EQ(d->read(0, again.data(), again.size()), again.size());
        EXPECT_LE(std::abs(sample_at(again, 10) - sample_at(all, 10)), tolerance);
    }
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(M4aWavRWops, PresentsAWavOfTheWholeSong) {
    for (const auto& c : FIXTURES) {
        SCOPED_TRACE(c.file);
        std::string error;
        SDL_RWops* rw = open_m4a_wav_rwops(fixture_path(c.file).string(), &error);
        ASSERT_TRUE(rw) << error;
        const int bpf = 2 * c.channels;
        const int64_t data_size = c.frames * bpf;
        EXPECT_EQ(SDL_RWsize(rw), 44 + data_size);

        uint8_t h[44];
        ASSERT_EQ(SDL_RWread(rw, h, 1, sizeof h), sizeof h);
        EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
        EXPECT_EQ(le32(h + 4), 36 + data_size);
        EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(h + 16), 16u);
        EXPECT_EQ(le16(h + 20), 1);  // PCM
        EXPECT_EQ(le16(h + 22), c.channels);
        EXPECT_EQ(le32(h + 24), uint32_t(c.rate));
        EXPECT_EQ(le32(h + 28), uint32_t(c.rate * bpf));
        EXPECT_EQ(le16(h + 32), bpf);
        EXPECT_EQ(le16(h + 34), 16);
        EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
        EXPECT_EQ(le32(h + 40), data_size);

        // The data after the header is the decoder's output.
        auto d = open_fixture(c.file);
        ASSERT_TRUE(d);
        const auto all = read_all(*d);
        std::vector<uint8_t> data(static_cast<size_t>(data_size) + 100, 0xAA);
        const size_t n = SDL_RWread(rw, data.data(), 1, data.size());
        ASSERT_EQ(n, static_cast<size_t>(data_size)) << "the data chunk ends where the header says";
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), all.begin()));
        EXPECT_EQ(SDL_RWread(rw, data.data(), 1, 10), 0u);

        // Seeks only move the position; a read across the header's end works.
        EXPECT_EQ(SDL_RWseek(rw, 0, RW_SEEK_END), 44 + data_size);
        EXPECT_EQ(SDL_RWseek(rw, -(44 + data_size) + 40, RW_SEEK_CUR), 40);
        EXPECT_EQ(SDL_RWtell(rw), 40);
        EXPECT_LT(SDL_RWseek(rw, -1, RW_SEEK_SET), 0);
        uint8_t across[12];
        ASSERT_EQ(SDL_RWread(rw, across, 1, sizeof across), sizeof across);
        EXPECT_EQ(le32(across), data_size);
        // This is a seek back to the start, after which AAC's noise
        // substitution may differ by a few units from the first run.
        for (int s = 0; s < 4; ++s) {
            const int16_t got = static_cast<int16_t>(le16(across + 4 + 2 * s));
            EXPECT_LE(std::abs(got - sample_at(all, static_cast<size_t>(s))), c.lossless ? 0 : 200);
        }
        EXPECT_EQ(SDL_RWwrite(rw, across, 1, 1), 0u);
        SDL_RWclose(rw);
    }
}

// A seek moves where the data begin, to the sample: the mixer then plays the
// stream from its start and hears the song from there.
TEST(M4aWavRWops, StreamStartMovesTheDataToTheSample) {
    struct Case {
        std::string file;
        int rate;
        int channels;
    };
    // Lossless, so the samples after a seek are those of a read from the start.
    const std::vector<Case> cases = {{"m4a_play_alac.m4a", 8000, 1}, {"tone.wav", 8000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto d = M4aDecoder::open(fixture_path(c.file).string(), &error);
        ASSERT_TRUE(d) << error;
        const auto all = read_all(*d);
        SDL_RWops* rw = open_m4a_wav_rwops(fixture_path(c.file).string(), &error);
        ASSERT_TRUE(rw) << error;
        const int bpf = 2 * c.channels;
        struct Start {
            double seconds;
            int64_t frame;  // the nearest sample
        };
        for (const Start st : {Start{0.3, 2400}, Start{0.50007, 4001}, Start{0.12344, 988}, Start{0, 0}}) {
            SCOPED_TRACE(st.seconds);
            set_stream_start(rw, st.seconds);
            ASSERT_EQ(SDL_RWseek(rw, 44, RW_SEEK_SET), 44);
            std::vector<uint8_t> got(400);
            ASSERT_EQ(SDL_RWread(rw, got.data(), 1, got.size()), got.size());
            const auto from = all.begin() + static_cast<std::ptrdiff_t>(st.frame * bpf);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), from));
        }
        // Past the end the stream ends at once; the header stays as it was.
        set_stream_start(rw, 1000.0);
        ASSERT_EQ(SDL_RWseek(rw, 0, RW_SEEK_SET), 0);
        uint8_t h[44];
        ASSERT_EQ(SDL_RWread(rw, h, 1, sizeof h), sizeof h);
        EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
        uint8_t more[16];
        EXPECT_EQ(SDL_RWread(rw, more, 1, sizeof more), 0u);
        SDL_RWclose(rw);
    }
}

// The mixer opened with its defaults on the dummy driver, as the program does.
class M4aMixer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048), 0)
            << Mix_GetError();
    }
    void TearDown() override {
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Mix_Music* load(const std::string& path) {
        std::string error;
        music_ = load_m4a_music(path, &error);
        EXPECT_TRUE(music_) << error;
        return music_;
    }

    // Waits (bounded) until the stream is no longer busy; the time waited in ms.
    static Uint32 wait_for_end(Uint32 limit_ms) {
        const Uint32 t0 = SDL_GetTicks();
        while (Mix_PlayingMusic() && SDL_GetTicks() - t0 < limit_ms) SDL_Delay(10);
        return SDL_GetTicks() - t0;
    }

    Mix_Music* music_ = nullptr;
};

TEST_F(M4aMixer, PlaysPausesResumesSeeksAndEnds) {
    Mix_Music* m = load(fixture_path("m4a_play_aac.m4a").string());
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(Mix_MusicDuration(m), 2.0);

    const Uint32 started = SDL_GetTicks();
    ASSERT_EQ(Mix_PlayMusic(m, 1), 0) << Mix_GetError();
    EXPECT_TRUE(Mix_PlayingMusic());
    Mix_VolumeMusic(40);
    EXPECT_EQ(Mix_VolumeMusic(-1), 40);
    SDL_Delay(300);
    const double before_pause = Mix_GetMusicPosition(m);
    EXPECT_GT(before_pause, 0.0) << "the mixer has read decoded audio";
    EXPECT_LT(before_pause, 1.2);

    Mix_PauseMusic();
    EXPECT_TRUE(Mix_PausedMusic());
    const double paused_at = Mix_GetMusicPosition(m);
    SDL_Delay(300);
    EXPECT_DOUBLE_EQ(Mix_GetMusicPosition(m), paused_at) << "nothing is read while paused";

    Mix_ResumeMusic();
    EXPECT_FALSE(Mix_PausedMusic());
    SDL_Delay(200);
    EXPECT_GT(Mix_GetMusicPosition(m), paused_at);

    // Back to a second: the stream restarts there.
    ASSERT_EQ(Mix_SetMusicPosition(1.0), 0) << Mix_GetError();
    const double after_seek = Mix_GetMusicPosition(m);
    EXPECT_GE(after_seek, 1.0);
    EXPECT_LT(after_seek, 1.3);
    EXPECT_TRUE(Mix_PlayingMusic());

    // One second is left, as sound at the audio device's real pace.
    const Uint32 waited = wait_for_end(5000);
    EXPECT_FALSE(Mix_PlayingMusic()) << "the stream ends by itself";
    EXPECT_GE(waited, 600u);
    EXPECT_LT(SDL_GetTicks() - started, 4000u);
    Mix_ResumeMusic();  // harmless on an ended stream
    EXPECT_FALSE(Mix_PlayingMusic());

    // The loaded stream starts again from a position after its end, the way
    // the engine seeks (fade-in of 0 ms at a position).
    ASSERT_EQ(Mix_FadeInMusicPos(m, 1, 0, 1.0), 0) << Mix_GetError();
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_GE(Mix_GetMusicPosition(m), 1.0);
    EXPECT_NE(Mix_SetMusicPosition(30.0), 0) << "past the end is refused";
    Mix_HaltMusic();
    EXPECT_FALSE(Mix_PlayingMusic());
}

TEST_F(M4aMixer, AlacPlaysToItsEnd) {
    Mix_Music* m = load(fixture_path("m4a_play_alac.m4a").string());
    ASSERT_TRUE(m);
    ASSERT_EQ(Mix_PlayMusic(m, 1), 0) << Mix_GetError();
    EXPECT_TRUE(Mix_PlayingMusic());
    const Uint32 waited = wait_for_end(4000);
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_GE(waited, 500u) << "a one-second song does not end at once";
}

TEST_F(M4aMixer, ManySeeksWhilePlayingStayConsistent) {
    // Seeks come from this thread while the audio thread reads.
    Mix_Music* m = load(fixture_path("m4a_play_aac.m4a").string());
    ASSERT_TRUE(m);
    ASSERT_EQ(Mix_PlayMusic(m, 1), 0);
    for (int i = 0; i < 150; ++i) {
        const double target = (i * 7 % 19) / 10.0;  // 0.0 .. 1.8
        ASSERT_EQ(Mix_SetMusicPosition(target), 0) << i;
        SDL_Delay(2);
        const double pos = Mix_GetMusicPosition(m);
        EXPECT_GE(pos, std::floor(target)) << i;
        EXPECT_LE(pos, 2.0) << i;
    }
    EXPECT_TRUE(Mix_PlayingMusic());
}

TEST_F(M4aMixer, OpensPathsThatLookLikeUrlsOrAreJapanese) {
    // A relative "name:..." would be taken for a protocol if the path went
    // to FFmpeg as it is.
    TempDir dir;
    test::ScopedCwd cwd(dir.path());
    const std::string bytes = read_file_bytes(fixture_path("m4a_play_aac.m4a"));
    for (const std::string name : {"concat:a.m4a", "曲 01 - テスト.m4a"}) {
        SCOPED_TRACE(name);
        write_file_bytes(dir.path() / name, bytes);
        std::string error;
        Mix_Music* m = load_m4a_music(name, &error);
        ASSERT_TRUE(m) << error;
        EXPECT_DOUBLE_EQ(Mix_MusicDuration(m), 2.0);
        Mix_FreeMusic(m);
    }
}

TEST_F(M4aMixer, DamagedFilesGiveAnError) {
    TempDir dir;
    const std::string aac = read_file_bytes(fixture_path("m4a_play_aac.m4a"));
    const std::string alac = read_file_bytes(fixture_path("m4a_play_alac.m4a"));
    std::string garbled = aac;
    uint32_t x = 12345;
    for (size_t i = 8; i < garbled.size() / 2; ++i) {
        x = x * 1103515245u + 12345u;
        garbled[i] = static_cast<char>(x >> 24);
    }
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty.m4a", ""},
        {"text.m4a", "this is not an audio file\n"},
        {"header_only.m4a", aac.substr(0, 200)},
        {"garbled_index.m4a", garbled},
        {"index_cut_off.m4a", alac.substr(0, alac.size() - 300)},  // its index is at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        write_file_bytes(path, c.bytes);
        std::string error;
        Mix_Music* m = load_m4a_music(path.string(), &error);
        EXPECT_EQ(m, nullptr);
        if (m) Mix_FreeMusic(m);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(load_m4a_music((dir.path() / "missing.m4a").string(), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(M4aMixer, DamagedAudioDataPlaysWhatItCanAndEnds) {
    // The index is intact but the audio is cut short or overwritten: it may
    // play or be refused, but it never hangs or crashes.
    TempDir dir;
    const std::string aac = read_file_bytes(fixture_path("m4a_play_aac.m4a"));
    std::string noisy = aac;
    const size_t mdat = aac.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    for (size_t i = mdat + 200; i < noisy.size(); i += 3) noisy[i] = static_cast<char>(i * 131);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut_short.m4a", aac.substr(0, mdat + (aac.size() - mdat) / 3)},
        {"noisy_audio.m4a", noisy},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto path = dir.path() / name;
        write_file_bytes(path, bytes);
        std::string error;
        Mix_Music* m = load_m4a_music(path.string(), &error);
        if (!m) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_EQ(Mix_PlayMusic(m, 1), 0);
        const Uint32 waited = wait_for_end(5000);
        EXPECT_FALSE(Mix_PlayingMusic());
        if (name == "cut_short.m4a")
            EXPECT_LT(waited, 1500u) << "a third of the audio ends early, not after silence";
        Mix_FreeMusic(m);
    }
}

}  // namespace
}  // namespace velmora
