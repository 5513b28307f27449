// SPDX-License-Identifier: GPL-3.0-or-later
// Whole folder scans as the window runs them: a first scan into a fresh
// database and a rescan that finds nothing new, each timed from the call
// until its completion has run on the user-interface thread (library reload,
// the general refresh of the list and menus, the album-cover preload, the
// title) and the preload's covers are all in. Measured per case: wall time,
// CPU per file (the whole process), the longest stretch the user-interface
// thread did not get back to its event loop (ui_stall_ms), and the peak of
// resident memory above the level before the scan.
//
// Baselines in the same run: the bare walk; the walk plus reading every
// file's bytes on one thread; and "today's way", the same scan with the
// thumbnail and cover code this program had before (full PNG compression
// effort, covers decoded, scaled and turned into pixmaps on the interface
// thread, every cover kept as pixels).
//
// The corpus (bench/library_corpus.h) is made once into /tmp and reused:
// 10 tracks an album, mp3/flac/m4a, 4:4:4 and 4:2:0 covers.
// VELMORA_BENCH_SCAN_FILES sets the file count (default 2000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageWriter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/main_window.h"
#include "bench/library_corpus.h"
#include "bench/quiet_parts.h"
#include "collation/kakasi_converter.h"
#include "library/audio_metadata.h"
#include "library/folder_registry.h"
#include "library/folder_scan.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "views/album_grid.h"
#include "views/album_grid_covers.h"
#include "views/filter_sort.h"
#include "views/song_list.h"
#include "views/song_list_thumbnails.h"
#include "views/toolbar.h"
#include "views/tree_photo_cache.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

std::size_t corpus_size() {
    if (const char* v = std::getenv("VELMORA_BENCH_SCAN_FILES")) {
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 2000;
}

const std::size_t N_FILES = corpus_size();
const fs::path CORPUS = "/tmp/velmora_bench_library_corpus_v1_" + std::to_string(N_FILES);
const fs::path DB_DIR = "/tmp/velmora_bench_scan_db";
std::unique_ptr<KakasiConverter> g_kakasi;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// kB of a /proc/self/status line ("VmRSS", "VmHWM").
double status_mb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::strtod(line + n + 1, nullptr);
    std::fclose(f);
    return kb / 1024.0;
}

// Starts a new peak: VmHWM drops to the current resident size.
void reset_peak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// ---- today's way, kept as the baseline --------------------------------------

std::string legacy_encode_thumbnail(const std::string& cover_bytes) {
    const auto img = image::decode_image(cover_bytes, 70);
    if (!img) return {};
    const QImage rounded = make_rounded_corners(image::resize_lanczos(*img, 70, 70), 8);
    if (rounded.isNull()) return {};
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "png");
    writer.setQuality(50);
    if (!writer.write(rounded)) return {};
    return png.toBase64().toStdString();
}

// The cover cache as it was: every cover as pixels, filled on the
// interface thread while it waits for the loading threads.
struct LegacyCovers {
    std::unordered_map<std::string, QPixmap> cache;
    QPixmap dummy = QPixmap::fromImage(make_grid_placeholder());
    void preload(const std::vector<Song>& songs) {
        std::vector<std::string> names, files;
        for (auto& e : first_file_per_album(songs)) {
            if (cache.count(e.album)) continue;
            names.push_back(e.album);
            files.push_back(e.filepath);
        }
        auto images =
            load_album_covers(files, &extract_image_data, std::min(8u, std::thread::hardware_concurrency()));
        for (std::size_t i = 0; i < names.size(); ++i)
            cache[names[i]] = images[i] ? QPixmap::fromImage(*images[i]) : dummy;
    }
};

// ---- the program's parts ----------------------------------------------------

// The window's parts that a scan completion touches, wired as the program
// wires them, over one database file.
struct ScanRig : GridOnlyToolbar {
    NoPicks picks;
    std::unique_ptr<FilteredLibrary> grid_songs;

    SongDatabase db;
    SongLibrary library{db};
    FilterSort filter{library};
    TreePhotoCache tree_photo_cache;
    ThumbnailProvider thumbnails{tree_photo_cache, make_thumbnail_io(db)};
    CoverService covers{&extract_image_data, std::string()};
    MainWindow window;
    SongList* tree = nullptr;
    Toolbar* toolbar = nullptr;
    std::vector<std::string> folders;
    NoFolderSave saver;
    FolderRegistry registry{folders, saver};
    std::unique_ptr<FolderScanner> scanner;
    LegacyCovers legacy;
    bool titled = false;
    // The completion's refresh as the program's subscribers run it.
    struct Follower : LibraryListener {
        ScanRig& rig;
        bool todays_way;
        Follower(ScanRig& r, bool t) : rig(r), todays_way(t) {}
        void on_library_changed(const LibraryChange& c) override {
            if (c.reloaded) rig.toolbar->update_filter_combo_values();
            if (todays_way)
                rig.legacy.preload(rig.library.all_songs_data());
            else
                rig.album_grid->preload_album_images_bg();
            if (rig.album_grid->is_album_grid_shown()) rig.album_grid->render_album_grid();
            rig.titled = true;
        }
    };
    LibraryEvents events;
    std::unique_ptr<Follower> follower;

    ScanRig(const std::string& file, bool todays_way) : db(file) {
        db.init_db();
        window.build_containers();
        window.apply_geometry("1280x800+0+0");
        auto* view_lay = new QVBoxLayout(window.view_content_frame);
        view_lay->setContentsMargins(0, 0, 0, 0);
        tree = new SongList(window.view_content_frame, filter, thumbnails, &extract_image_data, {}, picks);
        view_lay->addWidget(tree);
        toolbar = new Toolbar(window.top_control_frame, &window, filter, *tree, *this, *this);
        (new QVBoxLayout(window.top_control_frame))->addWidget(toolbar);
        grid_songs = std::make_unique<FilteredLibrary>(filter, library);
        album_grid =
            new AlbumGrid(window.view_content_frame, tree, *grid_songs, picks, g_kakasi.get(), covers);
        QObject::connect(tree, &SongList::refilled, album_grid, &AlbumGrid::render_album_grid_if_shown);
        window.show();

        follower = std::make_unique<Follower>(*this, todays_way);
        events.add_listener(follower.get());
        ScanFileReaders readers = default_scan_readers(g_kakasi.get());
        if (todays_way) {
            readers.encode_thumbnail = &legacy_encode_thumbnail;
            readers.reuse_cover_thumbnails = false;
            readers.read_song_tags_and_cover = [](const std::string& p) {  // two openings per file
                TagsAndCover out;
                out.tags = read_song_tags(p);
                out.cover = extract_image_data(p);
                return out;
            };
        }
        scanner = std::make_unique<FolderScanner>(library, registry, events, readers);
        QApplication::processEvents();
    }

    // Scans the corpus; runs the event loop until the completion and every
    // cover are in. Gives the longest time the loop was away, in ms.
    double scan() {
        titled = false;
        QElapsedTimer since;
        double stall = 0;
        QTimer probe;
        probe.setInterval(4);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            stall = std::max(stall, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        since.start();
        probe.start();
        scanner->load_music_from_folder(CORPUS.string());
        // Sleeps in the event loop as the window does; checked now and then.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (titled && !album_grid->is_preloading()) loop.quit();
        });
        check.start(2);
        loop.exec();
        stall = std::max(stall, double(since.nsecsElapsed()) / 1e6);
        return stall;
    }
};

std::string fresh_db_file() {
    fs::create_directories(DB_DIR);
    const fs::path f = DB_DIR / "music_db.db";
    fs::remove(f);
    return f.string();
}

void set_rate(benchmark::State& state, std::size_t files) {
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

struct Sample {
    double stall = 0, cpu = 0, peak = 0;
};
void report(benchmark::State& state, const std::vector<Sample>& s) {
    double stall = 0, cpu = 0, peak = 0;
    for (const auto& x : s) stall = std::max(stall, x.stall), cpu += x.cpu, peak = std::max(peak, x.peak);
    state.counters["ui_stall_ms"] = stall;
    state.counters["cpu_ms/file"] = s.empty() ? 0 : cpu / double(s.size()) / double(N_FILES) * 1e3;
    state.counters["peak_growth_MB"] = peak;
}

// One scan of the rig, timed; entered and left with the timing paused.
Sample timed_scan(benchmark::State& state, ScanRig& rig) {
    const double before = status_mb("VmRSS");
    reset_peak();
    const double c0 = cpu_seconds();
    state.ResumeTiming();
    Sample s;
    s.stall = rig.scan();
    state.PauseTiming();
    s.cpu = cpu_seconds() - c0;
    s.peak = status_mb("VmHWM") - before;
    return s;
}

void BM_scan_fresh_database(benchmark::State& state, bool todays_way) {
    std::size_t songs = 0;
    std::vector<Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<ScanRig>(fresh_db_file(), todays_way);
        samples.push_back(timed_scan(state, *rig));
        songs = rig->library.all_songs_data().size();
        rig.reset();
        state.ResumeTiming();
    }
    if (songs != N_FILES) state.SkipWithError("the scan did not store every file");
    report(state, samples);
    set_rate(state, N_FILES);
}

// A start with the library stored: the scan finds nothing new, the
// completion reloads, refreshes and preloads every album's cover.
void BM_rescan_nothing_new(benchmark::State& state, bool todays_way) {
    const std::string file = fresh_db_file();
    {
        ScanRig first(file, false);
        first.scan();
        if (first.library.all_songs_data().size() != N_FILES) {
            state.SkipWithError("the first scan did not store every file");
            return;
        }
    }
    std::vector<Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<ScanRig>(file, todays_way);  // a fresh start: empty cover cache
        samples.push_back(timed_scan(state, *rig));
        rig.reset();
        state.ResumeTiming();
    }
    report(state, samples);
    set_rate(state, N_FILES);
}

void BM_baseline_walk(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        auto files = list_audio_files(CORPUS.string());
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
        for (const auto& f : list_audio_files(CORPUS.string())) bytes += bench::corpus_read_bytes(f).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    set_rate(state, N_FILES);
}

}  // namespace

#define MS ->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_baseline_walk) MS;
BENCHMARK(BM_baseline_walk_and_read) MS;
BENCHMARK_CAPTURE(BM_scan_fresh_database, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_scan_fresh_database, now, false) MS;
BENCHMARK_CAPTURE(BM_rescan_nothing_new, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_rescan_nothing_new, now, false) MS;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont::insertSubstitution("Meiryo UI", "Noto Sans CJK JP");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!bench::make_library_corpus(CORPUS, N_FILES)) {
        std::fprintf(stderr, "cannot make the corpus\n");
        return 1;
    }
    g_kakasi = KakasiConverter::create();
    std::fprintf(stderr, "corpus: %zu files in %s; %u hardware threads; kakasi %s\n", N_FILES, CORPUS.c_str(),
                 std::thread::hardware_concurrency(), g_kakasi ? "loaded" : "absent");
    // Every case reads from the page cache, not from the disk.
    for (const auto& f : list_audio_files(CORPUS.string()))
        benchmark::DoNotOptimize(bench::corpus_read_bytes(f));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Scan workers are detached; end without waiting for any.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
