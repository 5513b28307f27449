// Whole folder scans through FolderScanner: a first scan into a fresh
// database and a rescan that finds nothing new, both timed from the call to
// the end of the completion on the user-interface thread (which reloads the
// library). Baseline in the same run: the bare walk, and the walk plus
// reading every file's bytes on one thread.
//
// The corpus is made once into /tmp and reused: copies of the mp3 fixture,
// each behind a small ID3v2.3 tag written here (title, album, artist, genre,
// track and a 600x600 JPEG cover), 20 tracks per album folder, every third
// album with Japanese names. VELMORA_BENCH_SCAN_FILES sets the file count
// (default 2000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_corpus.h"
#include "collation/kakasi_converter.h"
#include "library/folder_registry.h"
#include "library/folder_scan.h"
#include "library/song_database.h"
#include "library/song_library.h"

namespace fs = std::filesystem;

namespace {

std::size_t corpus_size() {
    if (const char* v = std::getenv("VELMORA_BENCH_SCAN_FILES")) {
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 2000;
}

const std::size_t N_FILES = corpus_size();
const std::size_t TRACKS_PER_ALBUM = 20;
const fs::path CORPUS = "/tmp/velmora_bench_scan_v2_" + std::to_string(N_FILES);
const fs::path DB_DIR = "/tmp/velmora_bench_scan_db";
std::unique_ptr<velmora::KakasiConverter> g_kakasi;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// A text frame: Latin-1 when the text is ASCII, else UTF-16 with a BOM.
std::string text_frame(const char* id, const std::string& utf8) {
    std::string body;
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    if (ascii) {
        body.push_back('\0');
        body += utf8;
    } else {
        body.push_back('\1');
        body += "\xFF\xFE";
        const QString q = QString::fromStdString(utf8);
        for (QChar ch : q) {
            body.push_back(static_cast<char>(ch.unicode() & 0xFF));
            body.push_back(static_cast<char>(ch.unicode() >> 8));
        }
    }
    std::string f(id, 4);
    put_be32(f, static_cast<std::uint32_t>(body.size()));
    f += std::string(2, '\0');
    return f + body;
}

std::string apic_frame(const std::string& jpeg) {
    std::string body;
    body.push_back('\0');
    body += "image/jpeg";
    body.push_back('\0');
    body.push_back('\3');  // front cover
    body.push_back('\0');  // empty description
    body += jpeg;
    std::string f("APIC", 4);
    put_be32(f, static_cast<std::uint32_t>(body.size()));
    f += std::string(2, '\0');
    return f + body;
}

std::string id3v23_tag(const std::string& frames) {
    std::string h = "ID3";
    h.push_back('\3');
    h.push_back('\0');
    h.push_back('\0');
    const std::uint32_t n = static_cast<std::uint32_t>(frames.size());
    for (int s = 21; s >= 0; s -= 7) h.push_back(static_cast<char>((n >> s) & 0x7F));  // synchsafe
    return h + frames;
}

const char* const EN_WORDS[] = {"Love", "Night", "Blue", "Rain", "Summer", "Dream", "Fire", "Heart",
                                "City", "Light", "Shadow", "River", "Star", "Moon", "Road", "Echo"};
const char* const JA_WORDS[] = {"夜明け", "さくら", "青い空", "星屑", "東京", "夏の終わり", "ひかり", "約束",
                                "風の歌", "月光", "カナリア", "永遠", "雨音", "花火", "旅立ち", "ゆめ"};
const char* const GENRES[] = {"Rock", "Pop", "J-Pop", "Jazz", "アニメ", "Classical", "Electronic", "演歌"};

bool make_corpus() {
    if (fs::exists(CORPUS / ".complete")) return true;
    std::fprintf(stderr, "generating %zu tagged mp3 files into %s ...\n", N_FILES, CORPUS.c_str());
    const std::string audio = read_bytes(fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/tone.mp3");
    if (audio.empty()) return false;
    fs::remove_all(CORPUS);
    const std::size_t albums = (N_FILES + TRACKS_PER_ALBUM - 1) / TRACKS_PER_ALBUM;
    std::size_t made = 0;
    for (std::size_t a = 0; a < albums && made < N_FILES; ++a) {
        const bool ja = a % 3 == 0;
        const auto& words = ja ? JA_WORDS : EN_WORDS;
        const std::string artist = std::string(words[(a * 5) % 16]) + (ja ? "バンド " : " Band ") + std::to_string(a % 97);
        const std::string album = std::string(words[a % 16]) + " " + words[(a / 16) % 16] + " " + std::to_string(a);
        const fs::path dir = CORPUS / ("Artist " + std::to_string(a % 97)) / ("Album " + std::to_string(a));
        fs::create_directories(dir);
        const std::string cover = apic_frame(velmora::bench::make_cover_jpeg(static_cast<int>(a)));
        for (std::size_t t = 1; t <= TRACKS_PER_ALBUM && made < N_FILES; ++t, ++made) {
            const std::string title = std::string(words[(a + t) % 16]) + (ja ? "の" : " of ") + words[(t * 3) % 16];
            const std::string frames = text_frame("TIT2", title) + text_frame("TALB", album) +
                                       text_frame("TPE1", artist) + text_frame("TCON", GENRES[a % 8]) +
                                       text_frame("TRCK", std::to_string(t)) + cover;
            char name[32];
            std::snprintf(name, sizeof name, "%02zu track.mp3", t);
            std::ofstream(dir / name, std::ios::binary) << id3v23_tag(frames) << audio;
        }
    }
    std::ofstream(CORPUS / ".complete") << N_FILES << "\n";
    return true;
}

// One program-like set of parts over one database file; the hooks only note
// the completion (its last step sets the loaded title).
struct ScanRig {
    velmora::SongDatabase db;
    velmora::SongLibrary library{db};
    std::vector<std::string> folders;
    velmora::FolderRegistry registry{folders, [] {}};
    QEventLoop* loop = nullptr;
    bool finished = false;
    std::unique_ptr<velmora::FolderScanner> scanner;

    explicit ScanRig(const std::string& file) : db(file) {
        db.init_db();
        velmora::ScanHooks h;
        h.set_title_state = [this](const QString& s) {
            if (s == QString::fromUtf8(velmora::LOADING_TITLE_STATE)) return;
            finished = true;
            if (loop) loop->quit();
        };
        scanner = std::make_unique<velmora::FolderScanner>(library, registry, h,
                                                           velmora::default_scan_readers(g_kakasi.get()));
    }

    // Scans the corpus and runs the event loop until the completion is done.
    void scan() {
        finished = false;
        QEventLoop l;
        loop = &l;
        scanner->load_music_from_folder(CORPUS.string());
        if (!finished) l.exec();
        loop = nullptr;
    }
};

std::string fresh_db_file() {
    fs::create_directories(DB_DIR);
    const fs::path f = DB_DIR / "music_db.db";
    fs::remove(f);
    return f.string();
}

void set_rate(benchmark::State& state, std::size_t files) {
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_scan_fresh_database(benchmark::State& state) {
    std::size_t songs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<ScanRig>(fresh_db_file());
        state.ResumeTiming();
        rig->scan();
        state.PauseTiming();
        songs = rig->library.all_songs_data().size();
        rig.reset();
        state.ResumeTiming();
    }
    if (songs != N_FILES) state.SkipWithError("the scan did not store every file");
    set_rate(state, N_FILES);
}

void BM_rescan_nothing_new(benchmark::State& state) {
    ScanRig rig(fresh_db_file());
    rig.scan();
    if (rig.library.all_songs_data().size() != N_FILES) {
        state.SkipWithError("the first scan did not store every file");
        return;
    }
    for (auto _ : state) rig.scan();
    set_rate(state, N_FILES);
}

void BM_baseline_walk(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        auto files = velmora::list_audio_files(CORPUS.string());
        n = files.size();
        benchmark::DoNotOptimize(files);
    }
    if (n != N_FILES) state.SkipWithError("walk count differs");
    set_rate(state, N_FILES);
}

void BM_baseline_walk_and_read(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& f : velmora::list_audio_files(CORPUS.string())) bytes += read_bytes(f).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    set_rate(state, N_FILES);
}

}  // namespace

BENCHMARK(BM_baseline_walk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_baseline_walk_and_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scan_fresh_database)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rescan_nothing_new)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!make_corpus()) {
        std::fprintf(stderr, "cannot make the corpus\n");
        return 1;
    }
    g_kakasi = velmora::KakasiConverter::create();
    std::fprintf(stderr, "corpus: %zu files in %s; %u hardware threads; kakasi %s\n", N_FILES, CORPUS.c_str(),
                 std::thread::hardware_concurrency(), g_kakasi ? "loaded" : "absent");
    // Every case reads from the page cache, not from the disk.
    for (const auto& f : velmora::list_audio_files(CORPUS.string())) benchmark::DoNotOptimize(read_bytes(f));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Scan workers are detached; end without waiting for any.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
