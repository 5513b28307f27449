// SPDX-License-Identifier: GPL-3.0-or-later
// The one decoding path: seeks land on the sample a straight decode has
// there, lengths survive the rate conversion, the encoder's delay is gone,
// and files that are not what their names say fail before FFmpeg reads on.
#include "playback/audio_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A chirp, so that a sample taken from the wrong place differs.
void write_chirp_wav(const fs::path& path, int rate, double seconds) {
    const int frames = static_cast<int>(seconds * rate);
    std::string pcm;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto v =
            static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * (300 * t + 400 * t * t))));
        pcm.push_back(static_cast<char>(v & 0xff));
        pcm.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    const std::string header = "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                               le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
                               le(pcm.size(), 4);
    test::write_file_bytes(path, header + pcm);
}

void ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -loglevel error -y " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg is needed to make the songs: " << cmd;
}

std::vector<int16_t> read_all(AudioDecoder& d) {
    std::vector<int16_t> out;
    int16_t buf[4096 * OUTPUT_CHANNELS];
    for (int n; (n = d.read(buf, 4096)) > 0;) out.insert(out.end(), buf, buf + n * OUTPUT_CHANNELS);
    return out;
}

class AudioDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_chirp_wav(dir_.path() / "chirp.wav", 44100, 6.0);
        const std::string wav = "'" + (dir_.path() / "chirp.wav").string() + "' ";
        const std::vector<std::pair<std::string, std::string>> encodings = {
            {"chirp.flac", "-c:a flac"},        {"chirp.mp3", "-c:a libmp3lame -b:a 192k"},
            {"chirp.ogg", "-c:a libvorbis"},    {"chirp.m4a", "-c:a aac -b:a 160k"},
            {"chirp_opus.ogg", "-c:a libopus"},
        };
        for (const auto& [name, codec] : encodings)
            ffmpeg("-i " + wav + codec + " '" + (dir_.path() / name).string() + "'");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    test::TempDir dir_;
};

TEST_F(AudioDecoderTest, SeeksLandOnTheSampleAStraightDecodeHasThere) {
    for (const char* name :
         {"chirp.wav", "chirp.flac", "chirp.mp3", "chirp.ogg", "chirp.m4a", "chirp_opus.ogg"}) {
        SCOPED_TRACE(name);
        std::string error;
        // At the source's own rate and without dither, so that samples compare.
        auto probe = AudioDecoder::open(path(name), DecoderOptions{44100, false}, &error);
        ASSERT_TRUE(probe) << error;
        const int rate = probe->source_rate();
        auto straight = AudioDecoder::open(path(name), DecoderOptions{rate, false}, &error);
        const std::vector<int16_t> all = read_all(*straight);
        ASSERT_GT(all.size(), static_cast<size_t>(rate) * 5 * OUTPUT_CHANNELS);
        auto d = AudioDecoder::open(path(name), DecoderOptions{rate, false}, &error);
        for (const double target : {3.3, 0.5, 5.5, 0.0, 1.25}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(d->seek(target));
            int16_t got[1024 * OUTPUT_CHANNELS];
            ASSERT_EQ(d->read(got, 1024), 1024);
            const size_t at = static_cast<size_t>(std::llround(target * rate)) * OUTPUT_CHANNELS;
            int worst = 0;
            for (size_t i = 0; i < 1024 * OUTPUT_CHANNELS; ++i)
                worst = std::max(worst, std::abs(got[i] - all[at + i]));
            // Lossy decoders settle within a few steps of the straight
            // decode; a sample from the wrong place is thousands off.
            EXPECT_LE(worst, 4) << "the seek did not land on the sample";
        }
    }
}

TEST_F(AudioDecoderTest, RateConversionKeepsTheLengthAndTheDelayIsDropped) {
    write_chirp_wav(dir_.path() / "chirp48.wav", 48000, 4.0);
    ffmpeg("-i '" + path("chirp48.wav") + "' -c:a flac -sample_fmt s32 '" + path("chirp48.flac") + "'");
    struct Case {
        const char* name;
        int64_t frames;  // at 44.1 kHz
    };
    const std::vector<Case> cases = {
        {"chirp48.wav", 4 * 44100},
        {"chirp48.flac", 4 * 44100},
        {"chirp.wav", 6 * 44100},
        // LAME's header says its delay and padding; MP4's edit list the AAC
        // priming; Opus its pre-skip.
        {"chirp.mp3", 6 * 44100},
        {"chirp.flac", 6 * 44100},
        {"chirp.ogg", 6 * 44100},
        {"chirp.m4a", 6 * 44100},
        {"chirp_opus.ogg", 6 * 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto d = AudioDecoder::open(path(c.name), DecoderOptions{44100, true}, &error);
        ASSERT_TRUE(d) << error;
        const auto frames = static_cast<int64_t>(read_all(*d).size() / OUTPUT_CHANNELS);
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.frames), 44.1) << "more than 1 ms off";
    }
}

// Large files that begin like audio and go on as zeros: the demuxers would
// search all of it for their next frame (an MP3 parser gathered 4 GB into one
// packet); every read stops a few megabytes on.
TEST_F(AudioDecoderTest, AudioHeadersBeforeGigabytesOfZerosOpenOrFailQuickly) {
    struct Case {
        const char* name;
        std::string head;
    };
    const std::vector<Case> cases = {
        {"zeros.flac", "fLaC"},
        {"zeros.mp3", std::string("\xff\xfb\x90\x64") + std::string(400, '\0')},
        {"zeros.ogg", std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x1e\x01vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir_.path() / c.name;
        test::write_file_bytes(p, c.head);
        fs::resize_file(p, std::uintmax_t(4) << 30);
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        auto d = AudioDecoder::open(p.string(), DecoderOptions{}, &error);
        if (d) {
            int16_t buf[4096 * OUTPUT_CHANNELS];
            while (d->read(buf, 4096) > 0) {
            }
        }
        // Reading through the zeros takes tens of seconds; the bound leaves a
        // loaded machine room.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
    }
}

// Amplitude of `freq` in the left channel (whole cycles in `x`).
double level_at(const std::vector<int16_t>& x, size_t from, size_t n, double freq) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * M_PI * freq * static_cast<double>(i) / 44100;
        re += x[(from + i) * OUTPUT_CHANNELS] * std::cos(w);
        im += x[(from + i) * OUTPUT_CHANNELS] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(n);
}

// A 24-bit tone at -85 dBFS cut to 16 bits: truncated, its error is a set of
// harmonics; with triangular dither it is noise spread over all frequencies.
TEST_F(AudioDecoderTest, TwentyFourBitsGoToSixteenWithTriangularDither) {
    ffmpeg("-f lavfi -i 'aevalsrc=0.0000562*sin(2*PI*1000*t):s=44100:d=2' -c:a pcm_s24le '" +
           path("quiet24.wav") + "'");
    double worst_harmonic_dbc[2] = {};
    for (const bool dither : {false, true}) {
        std::string error;
        auto d = AudioDecoder::open(path("quiet24.wav"), DecoderOptions{44100, dither}, &error);
        ASSERT_TRUE(d) << error;
        const std::vector<int16_t> all = read_all(*d);
        ASSERT_GE(all.size(), size_t(2) * 44100 * OUTPUT_CHANNELS);
        const size_t n = 44100;  // one second, whole cycles of every harmonic
        const double fundamental = level_at(all, 22050, n, 1000);
        double worst = 0;
        for (double h : {2000.0, 3000.0, 5000.0}) worst = std::max(worst, level_at(all, 22050, n, h));
        worst_harmonic_dbc[dither] = 20 * std::log10(worst / fundamental);
    }
    std::cout << "[ dither ] worst harmonic of a -85 dBFS tone: without dither " << worst_harmonic_dbc[false]
              << " dBc, triangular dither " << worst_harmonic_dbc[true] << " dBc\n";
    EXPECT_GT(worst_harmonic_dbc[false], -35) << "without dither the cut makes harmonics";
    EXPECT_LT(worst_harmonic_dbc[true], -45) << "dither turns them into noise";
}

TEST_F(AudioDecoderTest, FilesThatAreNotWhatTheirNamesSayFailAtOnce) {
    // A large sparse file of zeros: nothing may read through it.
    const fs::path big = dir_.path() / "big.flac";
    {
        std::ofstream(big).put('\0');
        fs::resize_file(big, std::uintmax_t(4) << 30);
    }
    for (const char* ext : {".wav", ".mp3", ".m4a", ".ogg"})
        fs::copy_file(test::fixture_path("cover.jpg"), dir_.path() / (std::string("jpeg") + ext));
    fs::copy_file(dir_.path() / "chirp.mp3", dir_.path() / "mp3.flac");
    fs::copy_file(dir_.path() / "chirp.flac", dir_.path() / "flac.m4a");
    for (const char* name :
         {"big.flac", "jpeg.wav", "jpeg.mp3", "jpeg.m4a", "jpeg.ogg", "mp3.flac", "flac.m4a"}) {
        SCOPED_TRACE(name);
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(AudioDecoder::open(path(name), DecoderOptions{}, &error));
        // Decoding on into the 4 GB file takes close to a minute; a loaded
        // machine still answers far within this.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
        EXPECT_NE(error.find(": not a"), std::string::npos) << error;
        EXPECT_EQ(sniff_audio_file(path(name)), error);
    }
    EXPECT_EQ(sniff_audio_file(path("chirp.flac")), "");
    EXPECT_EQ(sniff_audio_file(path("chirp_opus.ogg")), "");
}

// AIFF is known by its content alone and plays its whole length.
TEST_F(AudioDecoderTest, AiffPlaysByContent) {
    ffmpeg("-i '" + path("chirp.wav") + "' -c:a pcm_s16be '" + path("chirp.aiff") + "'");
    std::string error;
    auto d = AudioDecoder::open(path("chirp.aiff"), DecoderOptions{44100, false}, &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(read_all(*d).size(), std::size_t(6 * 44100 * OUTPUT_CHANNELS));
}

// A relative "name:..." would be taken for a protocol if the path went to
// FFmpeg as it is; names in any script open as files.
TEST_F(AudioDecoderTest, OpensPathsThatLookLikeUrlsOrAreJapanese) {
    test::ScopedCwd cwd(dir_.path());
    for (const std::string name : {"concat:a.m4a", "曲 01 - テスト.m4a"}) {
        SCOPED_TRACE(name);
        fs::copy_file(test::fixture_path("tone.m4a"), dir_.path() / name);
        std::string error;
        const auto d = AudioDecoder::open(name, DecoderOptions{}, &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->source_rate(), 22050) << "the fixture itself";
    }
}

}  // namespace
}  // namespace velmora
