// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a long m4a through our FFmpeg stream, against starting a short WAV
// that the mixer reads itself, both measured in the same run.
//
// The 60-minute song is generated once into /tmp with ffmpeg (low bitrate
// AAC, 44.1 kHz stereo: about 635 MB once decoded).
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/m4a_decoder.h"
#include "playback/m4a_stream.h"

namespace {

const std::string LONG_M4A = "/tmp/velmora_bench_60min.m4a";
const std::string SHORT_WAV = "/tmp/velmora_bench_short.wav";
const std::string SHORT_M4A = "/tmp/velmora_bench_short.m4a";

bool make_file(const std::string& path, const std::string& ffmpeg_args) {
    if (std::filesystem::exists(path)) return true;
    const std::string tmp = path + ".part" + std::filesystem::path(path).extension().string();
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + ffmpeg_args + " '" + tmp + "'";
    std::fprintf(stderr, "generating %s ...\n", path.c_str());
    if (std::system(cmd.c_str()) != 0) return false;
    std::filesystem::rename(tmp, path);
    return true;
}

// Resident memory now, in MB.
double rss_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

void BM_start_short_wav(benchmark::State& state) {
    for (auto _ : state) {
        Mix_Music* m = Mix_LoadMUS(SHORT_WAV.c_str());
        if (!m || Mix_PlayMusic(m, 1) != 0) {
            state.SkipWithError(Mix_GetError());
            break;
        }
        state.PauseTiming();
        Mix_HaltMusic();
        Mix_FreeMusic(m);
        state.ResumeTiming();
    }
}

void BM_start_m4a(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string error;
        Mix_Music* m = velmora::load_m4a_music(path, &error);
        if (!m || Mix_PlayMusic(m, 1) != 0) {
            state.SkipWithError(error.empty() ? Mix_GetError() : error.c_str());
            break;
        }
        state.PauseTiming();
        Mix_HaltMusic();
        Mix_FreeMusic(m);
        state.ResumeTiming();
    }
}

// The work the audio thread does after a seek: find the packet, decode the
// preroll and the first piece the mixer asks for.
void BM_seek_60min_m4a(benchmark::State& state) {
    std::string error;
    auto d = velmora::M4aDecoder::open(LONG_M4A, &error);
    if (!d) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> piece(4096);
    int64_t second = 17;
    const int seeks_before = d->seek_count();
    for (auto _ : state) {
        second = (second * 37 + 11) % 3500;  // scattered over the hour
        const int64_t offset = second * d->sample_rate() * d->bytes_per_frame();
        if (d->read(offset, piece.data(), piece.size()) != piece.size()) {
            state.SkipWithError("a read after a seek came back short");
            break;
        }
    }
    state.counters["seeks_per_iteration"] =
        double(d->seek_count() - seeks_before) / double(state.iterations());
}

// Memory while the long song plays: a few seconds from the start and from
// its middle. The decoded song would be hundreds of MB.
void BM_play_60min_m4a_memory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = rss_mb();
        double peak = before;
        std::string error;
        Mix_Music* m = velmora::load_m4a_music(LONG_M4A, &error);
        if (!m || Mix_PlayMusic(m, 1) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (int i = 0; i < 30; ++i) {
            if (i == 15) Mix_SetMusicPosition(1800);
            SDL_Delay(100);
            peak = std::max(peak, rss_mb());
        }
        const double pos = Mix_GetMusicPosition(m);
        Mix_HaltMusic();
        Mix_FreeMusic(m);
        state.counters["rss_growth_peak_MB"] = peak - before;
        state.counters["position_s"] = pos;
    }
}

}  // namespace

// Memory first, before the other runs have grown the process.
BENCHMARK(BM_play_60min_m4a_memory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_start_short_wav)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_start_m4a, short_2s, SHORT_M4A)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_start_m4a, long_60min, LONG_M4A)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_seek_60min_m4a)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // a benchmark needs no speakers
    if (!make_file(LONG_M4A,
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3600 "
                   "-ac 2 -c:a aac -b:a 32k") ||
        !make_file(SHORT_WAV, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2") ||
        !make_file(SHORT_M4A,
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                   "-ac 2 -c:a aac -b:a 32k")) {
        std::fprintf(stderr, "ffmpeg could not make the test songs\n");
        return 1;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        std::fprintf(stderr, "audio: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
