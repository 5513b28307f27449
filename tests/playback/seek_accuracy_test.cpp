// SPDX-License-Identifier: GPL-3.0-or-later
// Where a seek lands, heard: the real mixer plays into SDL's disk driver, and
// the sound it wrote is compared with the target. The songs are a chirp whose
// pitch tells the time (200 Hz at 0 s, rising 250 Hz a second), after one
// second of silence, so that the first sound after a silence marks the
// moment the seek was heard.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback/sdl_mixer.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

constexpr int RATE = 44100;
constexpr double SILENCE_S = 1.0;
constexpr double LENGTH_S = 14.0;
constexpr double F0 = 200, SLOPE = 250;  // Hz at 0 s, Hz per second

double chirp_phase_cycles(double t) { return F0 * t + SLOPE / 2 * t * t; }

void put_le(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

// 16-bit mono WAV: silence, then the chirp.
void write_chirp_wav(const std::filesystem::path& path) {
    const int frames = static_cast<int>(LENGTH_S * RATE);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put_le(out, 36 + frames * 2, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, 1, 2);
    put_le(out, RATE, 4);
    put_le(out, RATE * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out.write("data", 4);
    put_le(out, frames * 2, 4);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double v = t < SILENCE_S ? 0.0 : 0.5 * std::sin(2 * M_PI * chirp_phase_cycles(t));
        put_le(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
    }
}

// The left channel of what the disk driver wrote (16-bit stereo).
std::vector<double> read_left(const std::filesystem::path& path) {
    const std::string raw = test::read_file_bytes(path);
    std::vector<double> out(raw.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<uint8_t>(raw[4 * i]), hi = static_cast<uint8_t>(raw[4 * i + 1]);
        out[i] = static_cast<int16_t>(lo | (hi << 8)) / 32768.0;
    }
    return out;
}

// The first sample of the sound that follows the last silence of at least
// 50 ms (or the start of the file, which the disk driver begins again when
// the output opens again after a pause), or no value.
std::optional<size_t> last_sound_start(const std::vector<double>& s) {
    const size_t quiet_run = RATE / 20;
    std::optional<size_t> start;
    size_t quiet = quiet_run;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < 0.004) {
            ++quiet;
        } else {
            if (quiet >= quiet_run) start = i;
            quiet = 0;
        }
    }
    return start;
}

// The song time heard at sample `start`: instantaneous frequencies from the
// upward zero crossings over 20..420 ms after it, fitted with a line over time
// (slope checked), whose value at `start` names the moment of the chirp.
struct Heard {
    double at = -1;    // seconds into the song
    double slope = 0;  // Hz per second, for a sanity check
};
Heard heard_at(const std::vector<double>& s, size_t start) {
    std::vector<double> crossings;  // seconds after `start`
    const size_t from = start + RATE / 50, to = std::min(s.size(), start + RATE * 42 / 100);
    for (size_t i = from; i + 1 < to; ++i)
        if (s[i] < 0 && s[i + 1] >= 0)
            crossings.push_back((static_cast<double>(i - start) + s[i] / (s[i] - s[i + 1])) / RATE);
    std::vector<double> t, f;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        t.push_back((crossings[i] + crossings[i + 1]) / 2);
        f.push_back(1 / (crossings[i + 1] - crossings[i]));
    }
    Heard h;
    if (t.size() < 10) return h;
    const double n = static_cast<double>(t.size());
    const double mt = std::accumulate(t.begin(), t.end(), 0.0) / n;
    const double mf = std::accumulate(f.begin(), f.end(), 0.0) / n;
    double stt = 0, stf = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        stt += (t[i] - mt) * (t[i] - mt);
        stf += (t[i] - mt) * (f[i] - mf);
    }
    h.slope = stf / stt;
    const double f_at_start = mf - h.slope * mt;
    h.at = (f_at_start - F0) / SLOPE;
    return h;
}

class SeekAccuracy : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path wav = dir_.path() / "chirp.wav";
        write_chirp_wav(wav);
        const std::vector<std::pair<std::string, std::string>> encodings = {
            {"mp3", "-c:a libmp3lame -b:a 192k"},
            {"flac", "-c:a flac"},
            {"ogg", "-c:a libvorbis -q:a 5"},
            {"m4a", "-c:a aac -b:a 160k"},
        };
        for (const auto& [ext, codec] : encodings) {
            const std::string cmd = "ffmpeg -loglevel error -y -i '" + wav.string() + "' " + codec + " '" +
                                    (dir_.path() / ("chirp." + ext)).string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg is needed to make the songs: " << cmd;
        }
    }

    // Plays `song` through the disk driver: the script runs with the device
    // open, and the sound written comes back as the left channel.
    template <typename Script>
    std::vector<double> play(const std::string& song, Script script) {
        const std::filesystem::path out = dir_.path() / "heard.raw";
        std::filesystem::remove(out);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.string().c_str(), 1);
        const auto error = open_audio_device();
        EXPECT_FALSE(error) << *error;
        if (error) return {};
        int freq = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&freq, &format, &channels);
        EXPECT_EQ(freq, RATE);
        EXPECT_EQ(format, AUDIO_S16LSB);
        EXPECT_EQ(channels, 2);
        {
            SdlMixer mixer;
            EXPECT_TRUE(mixer.load((dir_.path() / song).string())) << mixer.last_error();
            mixer.set_volume(1.0);
            script(mixer);
        }
        close_audio_device();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        return read_left(out);
    }

    test::TempDir dir_;
};

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(SeekAccuracy, EveryFormatLandsWithinTwentyMillisecondsOfTheTarget) {
    struct Case {
        const char* song;
        double target;
        bool paused;  // sent there while paused, then resumed
    };
    const std::vector<Case> cases = {
        {"chirp.wav", 12.5, false},  {"chirp.wav", 6.5, true},  {"chirp.m4a", 2.4, false},
        {"chirp.m4a", 6.5, true},    {"chirp.mp3", 7.3, false}, {"chirp.mp3", 6.5, true},
        {"chirp.flac", 5.55, false}, {"chirp.flac", 6.5, true}, {"chirp.ogg", 9.7, false},
        {"chirp.ogg", 6.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " to " + std::to_string(c.target) + (c.paused ? " paused" : ""));
        const std::vector<double> sound = play(c.song, [&](SdlMixer& m) {
            // The song plays its silent first second, as a seek during play.
            ASSERT_TRUE(m.play()) << m.last_error();
            wait_ms(300);
            if (c.paused) {
                // As the engine does it: pause, seek, pause again at once.
                m.pause();
                wait_ms(100);
                ASSERT_TRUE(m.play_from(c.target)) << m.last_error();
                m.pause();
                wait_ms(300);
                m.resume();
            } else {
                ASSERT_TRUE(m.play_from(c.target)) << m.last_error();
            }
            wait_ms(700);
        });
        const auto start = last_sound_start(sound);
        ASSERT_TRUE(start.has_value()) << "no sound after the seek";
        const Heard h = heard_at(sound, *start);
        EXPECT_NEAR(h.slope, SLOPE, SLOPE * 0.02) << "the chirp is not heard as made";
        EXPECT_NEAR(h.at, c.target, 0.020);
    }
}

}  // namespace
}  // namespace velmora
