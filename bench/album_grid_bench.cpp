// SPDX-License-Identifier: GPL-3.0-or-later
// The album grid with 10,000 albums (100,000 songs, 10 an album, a third of
// the names Japanese), every album with its cover in the cache, inside a
// shown 1920x1080 main window (offscreen):
//   draw  render_album_grid, timed through the event-loop pass that paints it;
//   show  show_album_grid_view from the list, through its first paint (the
//         covers in view decoded then).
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

}  // namespace

#define MS ->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK_CAPTURE(BM_grid_draw, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_grid_draw, now, false) MS;
BENCHMARK_CAPTURE(BM_grid_show, todays_way, true) MS;
BENCHMARK_CAPTURE(BM_grid_show, now, false) MS;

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
