// SPDX-License-Identifier: GPL-3.0-or-later
// The album grid with 10,000 albums (100,000 songs, 10 an album, a third of
// the names Japanese), every album with its cover in the cache, inside a
// shown 1920x1080 main window (offscreen):
//   draw  render_album_grid, timed through the event-loop pass that paints it;
//   show  show_album_grid_view from the list, through its first paint (the
//         covers in view decoded then).
//   preload_1m  preload_album_images_bg on a reloaded library of 1,000,000
//         songs (100,000 albums, a third of the names Japanese, no covers):
//         the call itself and the longest pass of the event loop until every
//         card has its entry (the window's worst stall); today's way gathers
//         the albums on the window's thread, now on a thread of the grid's own.
//   press_1m  render_album_grid of the whole library at 1M after a sort (the
//         groups kept), through its paint; today's way collects and groups
//         the albums afresh and lays out copies of their texts.
// Baseline in the same run, "today's way": the drawing as this program did it
// before (every filtered song copied, the header category of every album
// worked out again, a pixmap handle per card), painted by the same canvas.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_corpus.h"
#include "bench/library_corpus.h"
#include "collation/header_category.h"
#include "collation/kakasi_converter.h"
#include "views/album_grid.h"
#include "views/album_grid_canvas.h"
#include "views/album_grid_covers.h"
#include "views/album_grid_layout.h"

using namespace velmora;

namespace {

constexpr std::size_t N_ALBUMS = 10000;
std::unique_ptr<KakasiConverter> g_kakasi;

void run_pending_events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// collect_grid_albums as it was: every song through the hash set.
std::vector<GridAlbum> collect_todays_way(const std::vector<Song>& songs) {
    static const std::string unknown = "Unknown";
    std::vector<GridAlbum> albums;
    std::unordered_set<std::string_view> seen;
    seen.reserve(songs.size());
    for (const Song& s : songs) {
        const std::string& name = s.album.empty() ? unknown : s.album.str();
        if (seen.insert(name).second) albums.push_back({name, s.artist.empty() ? unknown : s.artist.str()});
    }
    std::sort(albums.begin(), albums.end(),
              [](const GridAlbum& a, const GridAlbum& b) { return a.name < b.name; });
    return albums;
}

// Each read is a new library, so that every drawing is made again.
struct Program : GridSongs, SongPicks {
    mutable std::uint64_t reads = 0;
    std::vector<const Song*> filtered_songs() const override {
        std::vector<const Song*> out;
        out.reserve(songs.size());
        for (const Song& s : songs) out.push_back(&s);
        return out;
    }
    const std::vector<Song>& all_songs() const override { return songs; }
    std::uint64_t generation() const override { return ++reads; }
    void play_row(const RowValues&) override {}
    void play_album(const std::string&) override {}
    std::vector<Song> songs;
    std::vector<std::string> covers;  // a few distinct covers, by album
    std::unique_ptr<CoverService> service;
    MainWindow window;
    QWidget* list = nullptr;
    AlbumGrid* grid = nullptr;

    Program() {
        for (int c = 0; c < 8; ++c) covers.push_back(bench::make_cover_jpeg(c));
        std::int64_t id = 0;
        for (std::size_t a = 0; a < N_ALBUMS; ++a) {
            const bool ja = a % 3 == 0;
            const auto& words = ja ? bench::CORPUS_JA : bench::CORPUS_EN;
            const std::string album =
                std::string(words[a % 16]) + " " + words[(a / 16) % 16] + " " + std::to_string(a);
            const std::string artist =
                std::string(words[(a * 5) % 16]) + (ja ? "バンド " : " Band ") + std::to_string(a % 997);
            for (int t = 1; t <= 10; ++t) {
                Song s;
                s.id = s.original_idx = ++id;
                s.album = album;
                s.artist = artist;
                s.title = "Track " + std::to_string(t);
                s.track_num = t;
                s.filepath = "/music/" + std::to_string(a) + "/" + std::to_string(t) + ".mp3";
                songs.push_back(std::move(s));
            }
        }
        window.build_containers();
        window.apply_geometry("1920x1080+0+0");
        auto* lay = new QVBoxLayout(window.view_content_frame);
        lay->setContentsMargins(0, 0, 0, 0);
        list = new QWidget(window.view_content_frame);
        lay->addWidget(list);
        service = std::make_unique<CoverService>(
            [this](const std::string& path) -> std::optional<std::string> {
                return covers[std::hash<std::string>{}(path) % covers.size()];
            },
            std::string());
        grid = new AlbumGrid(window.view_content_frame, list, *this, *this, g_kakasi.get(), *service);
        window.show();
        run_pending_events();
        grid->preload_album_images_bg();
        while (grid->is_preloading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        run_pending_events();
    }

    // The drawing as it was: copies, categories afresh, a handle per card.
    void render_todays_way() {
        std::vector<Song> copied;
        copied.reserve(songs.size());
        for (const Song& s : songs) copied.push_back(s);
        const KakasiConverter* kakasi = g_kakasi.get();
        const auto groups = group_grid_albums(
            collect_grid_albums(copied),
            [kakasi](const std::string& n) { return get_header_category(n, kakasi); },
            [](const std::string& c) { return category_sort_key(c); });
        AlbumGridLayout layout = layout_album_grid(groups, grid->canvas()->width());
        std::vector<QPixmap> handles;
        handles.reserve(layout.cards.size());
        for (const auto& c : layout.cards) handles.push_back(grid->get_dummy_photo());
        benchmark::DoNotOptimize(handles);
        grid->canvas()->set_items(std::move(layout));
    }
};
Program* g_program = nullptr;

template <class Call>
void time_ui_step(benchmark::State& state, Call&& call) {
    double call_total = 0;
    for (auto _ : state) {
        run_pending_events();
        const auto t0 = std::chrono::steady_clock::now();
        call();
        const double c = seconds_since(t0);
        g_program->grid->canvas()->repaint();  // the paint that the pass would do
        run_pending_events();
        state.SetIterationTime(seconds_since(t0));
        call_total += c;
    }
    state.counters["call_ms"] = benchmark::Counter(call_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cards"] = static_cast<double>(g_program->grid->canvas()->layout().cards.size());
}

void BM_grid_draw(benchmark::State& state, bool todays_way) {
    Program& p = *g_program;
    p.grid->show_album_grid_view();
    run_pending_events();
    time_ui_step(state, [&] { todays_way ? p.render_todays_way() : p.grid->render_album_grid(); });
    p.grid->show_list_view();
}

void BM_grid_show(benchmark::State& state, bool todays_way) {
    Program& p = *g_program;
    time_ui_step(state, [&] {
        p.grid->show_list_view();
        run_pending_events();
        if (todays_way) {
            p.list->hide();
            p.grid->show();
            p.render_todays_way();
        } else {
            p.grid->show_album_grid_view();
        }
    });
    p.grid->show_list_view();
}

// A million songs, ten an album, read by a grid of its own; each reload
// is a new generation of the same list.
struct MillionSongs : GridSongs, SongPicks {
    std::shared_ptr<std::vector<Song>> songs = std::make_shared<std::vector<Song>>();
    bool share = true;
    bool reversed = false;
    std::uint64_t stamp = 1;
    std::vector<const Song*> filtered_songs() const override {
        std::vector<const Song*> out;
        out.reserve(songs->size());
        for (const Song& s : *songs) out.push_back(&s);
        if (reversed) std::reverse(out.begin(), out.end());
        return out;
    }
    const std::vector<Song>& all_songs() const override { return *songs; }
    std::shared_ptr<const std::vector<Song>> shared_songs() const override { return share ? songs : nullptr; }
    std::uint64_t generation() const override { return stamp; }
    void play_row(const RowValues&) override {}
    void play_album(const std::string&) override {}
};

MillionSongs& million_songs() {
    static MillionSongs m = [] {
        MillionSongs lib;
        lib.songs->reserve(1000000);
        for (std::int64_t i = 0; i < 1000000; ++i) {
            const std::int64_t a = i / 10;
            const bool ja = a % 3 == 0;
            const auto& words = ja ? bench::CORPUS_JA : bench::CORPUS_EN;
            Song s;
            s.id = s.original_idx = i + 1;
            s.album = std::string(words[a % 16]) + " " + words[(a / 16) % 16] + " " + std::to_string(a);
            s.artist =
                std::string(words[(a * 5) % 16]) + (ja ? "バンド " : " Band ") + std::to_string(a % 997);
            s.filepath = "/music/" + std::to_string(a) + "/" + std::to_string(i % 10) + ".mp3";
            lib.songs->push_back(std::move(s));
        }
        return lib;
    }();
    return m;
}

void BM_preload_1m(benchmark::State& state, bool todays_way) {
    MillionSongs& lib = million_songs();
    lib.share = !todays_way;
    CoverService service([](const std::string&) { return std::optional<std::string>(); }, std::string());
    QWidget frame;
    auto* list = new QWidget(&frame);
    auto* grid = new AlbumGrid(&frame, list, lib, lib, g_kakasi.get(), service);
    double call_total = 0, longest_total = 0;
    for (auto _ : state) {
        grid->clear_album_grid_image_cache();
        ++lib.stamp;  // reloaded: the groups are gathered again
        run_pending_events();
        const auto t0 = std::chrono::steady_clock::now();
        grid->preload_album_images_bg();
        const double call = seconds_since(t0);
        double longest = call;
        // Today's way makes the groups on the next turn; wait for them too.
        bool groups_turn = todays_way;
        while (grid->is_preloading() || groups_turn) {
            const auto t = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, seconds_since(t));
            groups_turn = false;
        }
        state.SetIterationTime(seconds_since(t0));
        call_total += call;
        longest_total += longest;
    }
    state.counters["call_ms"] = benchmark::Counter(call_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["longest_turn_ms"] =
        benchmark::Counter(longest_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cards"] = static_cast<double>(grid->album_grid_image_cache().size());
    delete grid;
    lib.share = true;
}

void BM_press_1m(benchmark::State& state, bool todays_way) {
    MillionSongs& lib = million_songs();
    CoverService service([](const std::string&) { return std::optional<std::string>(); }, std::string());
    QWidget frame;
    auto* lay = new QVBoxLayout(&frame);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget(&frame);
    lay->addWidget(list);
    auto* grid = new AlbumGrid(&frame, list, lib, lib, g_kakasi.get(), service);
    frame.resize(1600, 900);
    frame.show();
    ++lib.stamp;
    grid->preload_album_images_bg();
    while (grid->is_preloading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    grid->show_album_grid_view();
    run_pending_events();
    double call_total = 0;
    for (auto _ : state) {
        lib.reversed = !lib.reversed;  // a sort between presses
        run_pending_events();
        const auto t0 = std::chrono::steady_clock::now();
        if (todays_way) {
            const KakasiConverter* kakasi = g_kakasi.get();
            grid->canvas()->set_items(layout_album_grid(
                group_grid_albums(
                    collect_grid_albums(lib.filtered_songs()),
                    [kakasi](const std::string& n) { return get_header_category(n, kakasi); },
                    [](const std::string& c) { return category_sort_key(c); }),
                grid->canvas()->width()));
        } else {
            grid->render_album_grid();
        }
        call_total += seconds_since(t0);
        grid->canvas()->repaint();
        run_pending_events();
        state.SetIterationTime(seconds_since(t0));
    }
    state.counters["call_ms"] = benchmark::Counter(call_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cards"] = static_cast<double>(grid->canvas()->layout().cards.size());
    delete grid;
}

}  // namespace

#define MS ->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK_CAPTURE(BM_grid_draw, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_grid_draw, now, false) MS;
BENCHMARK_CAPTURE(BM_grid_show, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_grid_show, now, false) MS;
BENCHMARK_CAPTURE(BM_preload_1m, todays_way, true)->Iterations(3) MS;
BENCHMARK_CAPTURE(BM_preload_1m, now, false)->Iterations(3) MS;
BENCHMARK_CAPTURE(BM_press_1m, todays_way, true)->Iterations(3) MS;
BENCHMARK_CAPTURE(BM_press_1m, now, false)->Iterations(5) MS;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont::insertSubstitution("Meiryo UI", "Noto Sans CJK JP");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_kakasi = KakasiConverter::create();
    g_program = new Program();
    std::size_t bytes = 0;
    for (const auto& entry : g_program->grid->album_grid_image_cache())
        bytes += std::size_t(entry.second.bytes.size());
    std::fprintf(stderr, "%zu albums, %zu songs, %zu covers cached in %.1f MB; kakasi %s\n", N_ALBUMS,
                 g_program->songs.size(), g_program->grid->album_grid_image_cache().size(),
                 double(bytes) / 1e6, g_kakasi ? "loaded" : "absent");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    _exit(0);
}
