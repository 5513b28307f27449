// SPDX-License-Identifier: GPL-3.0-or-later
// The library and its views at 100,000 songs, each part wired as the program
// wires it inside a shown 1920x1080 main window (offscreen): the library
// load, the filter and sort, the list refill, the toolbar's general refresh,
// the album grid, the full now-playing view and the transport icons.
// Baselines in the same run: a raw select of the same columns, a copy of the
// song vector, a plain stable sort of the same 100k titles, a bare decode of
// the cover and one transport icon.
//
// Widget cases are timed from the call through the event-loop pass that
// follows it (repaint, deferred deletes): both run on the user-interface
// thread. The call alone is the call_ms counter.
//
// The database is made once into /tmp with SongDatabase::insert_batch and
// reused: about 2,000 albums of 20 to 80 tracks, album-ordered as a scan
// stores them, titles and names partly Japanese, a real 70x70 thumbnail per
// row (16 different covers).
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_corpus.h"
#include "bench/quiet_parts.h"
#include "collation/kakasi_converter.h"
#include "controls/control_icons.h"
#include "controls/transport_buttons.h"
#include "library/audio_metadata.h"
#include "library/folder_scan.h"
#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "nowplaying/now_playing_data.h"
#include "nowplaying/now_playing_view.h"
#include "tests/common/fake_playback.h"
#include "views/album_grid.h"
#include "views/filter_sort.h"
#include "views/song_list.h"
#include "views/song_list_thumbnails.h"
#include "views/toolbar.h"
#include "views/tree_photo_cache.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// The count is also written into DB_PATH, and an existing file is reused without being counted.
// Change both together, or the old database is loaded and the row checks report an error.
constexpr std::size_t N_SONGS = 100000;
const fs::path DB_PATH = "/tmp/velmora_bench_library_v1_100000.db";

const char* const EN_WORDS[] = {
    "Love",   "Night", "Blue",    "Rain",  "Summer", "Dream",    "Fire",    "Heart",  "City",     "Light",
    "Shadow", "River", "Star",    "Moon",  "Road",   "Echo",     "Golden",  "Silver", "Wild",     "Broken",
    "Home",   "Time",  "Forever", "Ocean", "Winter", "Electric", "Paper",   "Glass",  "Midnight", "Sun",
    "Angel",  "Ghost", "Highway", "Storm", "Velvet", "Neon",     "Crystal", "Hollow", "Lonely",   "Fading"};
const char* const JA_WORDS[] = {
    "夜明け",       "さくら", "青い空",     "星屑",     "東京",     "夏の終わり", "ひかり", "約束",
    "風の歌",       "月光",   "カナリア",   "永遠",     "雨音",     "花火",       "旅立ち", "ゆめ",
    "君に",         "恋心",   "ありがとう", "蒼",       "シグナル", "メロディー", "春風",   "涙",
    "銀河",         "ふたり", "ラブレター", "微熱",     "群青",     "未来へ",     "ハロー", "茜色",
    "トワイライト", "奇跡",   "海辺",       "きらきら", "境界線",   "真夜中",     "ソラ",   "白い雪"};
// The length of both word lists, which pick() indexes with the same remainder; adding words to one
// list means adding as many to the other.
constexpr int N_WORDS = 40;
const char* const GENRES[] = {
    "Rock", "Pop",   "J-Pop",    "Jazz",       "アニメ",  "Classical", "Electronic", "演歌",    "Hip-Hop",
    "R&B",  "Metal", "Folk",     "Soundtrack", "ボカロ",  "Blues",     "Reggae",     "Ambient", "Country",
    "Punk", "Soul",  "City Pop", "アイドル",   "Unknown", "Latin",     "Funk"};
// Must match the length of GENRES. The genre filter case looks for "J-Pop", so that entry has to
// stay in the list.
constexpr int N_GENRES = 25;

// Null when no converter could be made. It is set in main before make_database() and Program,
// which both take the raw pointer from it.
std::unique_ptr<KakasiConverter> g_kakasi;

std::string pick(std::mt19937& rng, bool ja) { return (ja ? JA_WORDS : EN_WORDS)[rng() % N_WORDS]; }

// Four titles in ten are Japanese, with one to three words run together; English words are joined
// by spaces. Four of the twelve cases then decorate the title, so about a third start with a
// number or "the", or end in a suffix. The words "Blue" and "Rain" with case 2 and a draw of 6
// become "7 Blue Rain".
std::string make_title(std::mt19937& rng) {
    const bool ja = rng() % 10 < 4;
    std::string t = pick(rng, ja);
    const unsigned words = rng() % 3;
    for (unsigned i = 0; i < words; ++i) t += (ja ? "" : " ") + pick(rng, ja);
    switch (rng() % 12) {
        case 0:
            t += " (Live)";
            break;
        case 1:
            t += " - Remastered";
            break;
        case 2:
            t = std::to_string(1 + rng() % 99) + " " + t;
            break;
        case 3:
            t = "the " + t;
            break;
        default:
            break;
    }
    return t;
}

// True means the database is at DB_PATH, either found there or just made. It is false if the first
// cover gives no thumbnail.
bool make_database() {
    if (fs::exists(DB_PATH)) return true;
    std::fprintf(stderr, "generating %zu songs into %s ...\n", N_SONGS, DB_PATH.c_str());
    // Rows go into a side file that gets its final name only after the insert, so an interrupted
    // run is not mistaken for a finished database. A side file left behind is removed here on the
    // next run.
    const fs::path part = DB_PATH.string() + ".part";
    fs::remove(part);
    SongDatabase db(part.string());
    db.init_db();

    std::vector<std::string> thumbs;
    for (int i = 0; i < 16; ++i) thumbs.push_back(encode_thumbnail(bench::make_cover_jpeg(i)));
    // Stops before any song is stored, as rows without pictures would make the thumbnail cases
    // measure something else.
    if (thumbs.front().empty()) return false;

    // The fixed seed makes the same build draw the same library again if the file is deleted.
    // Adding or removing a draw below changes all the songs that follow it.
    std::mt19937 rng(20240601);
    std::vector<std::string> artists;
    for (int i = 0; i < 600; ++i) {
        // Indexes 0 and 1 of every five are Japanese: 240 of the 600 artists. Names may repeat,
        // since nothing here compares them.
        const bool ja = i % 5 < 2;
        artists.push_back(ja ? pick(rng, true) + pick(rng, true)
                             : pick(rng, false) + " " + pick(rng, false) + "s");
    }
    // The album category comes from the scan's own reader, so that stored rows carry what a scan
    // would have stored for the same album name.
    const ScanFileReaders readers = default_scan_readers(g_kakasi.get());
    const std::string folders[] = {"/home/user/Music", "/mnt/nas/music", "/media/usb/音楽",
                                   "/home/user/Downloads"};

    std::vector<SongRecord> records;
    records.reserve(N_SONGS);
    std::set<std::string> album_names;
    // Ends at exactly N_SONGS rows: the track count below is at least 1 and is cut to the room
    // that is left.
    for (int a = 0; records.size() < N_SONGS; ++a) {
        const bool ja = rng() % 10 < 4;
        // The loop below adds " II" until the name is new, so a third "Blue Rain" becomes "Blue
        // Rain II II". That makes the set's size the true album count printed at the end.
        std::string album = pick(rng, ja) + (ja ? "" : " ") + pick(rng, ja);
        if (rng() % 4 == 0) album += " Vol. " + std::to_string(1 + rng() % 5);
        while (!album_names.insert(album).second) album += " II";
        const std::string& artist = artists[rng() % artists.size()];
        const std::string genre = GENRES[rng() % N_GENRES];
        const std::string category = readers.header_category(album);
        const std::string& folder = folders[a % 4];
        // All tracks of an album share one cover. As 16 is a multiple of 4, a given cover always
        // falls in the same folder: cover 5 goes with folder 1.
        const std::string& thumb = thumbs[a % thumbs.size()];
        // 20 to 80 tracks, less for the last album: with 99,950 songs made and a draw of 60,
        // min(80, 50) gives 50.
        const std::size_t tracks = std::min<std::size_t>(20 + rng() % 61, N_SONGS - records.size());
        for (std::size_t t = 1; t <= tracks; ++t) {
            std::string title = make_title(rng);
            char num[8];
            std::snprintf(num, sizeof num, "%02zu ", t);
            // The track number and the unique album name keep paths distinct even when two titles
            // are equal. The path must be built before the title is moved into the record.
            const std::string path = folder + "/" + artist + "/" + album + "/" + num + title + ".mp3";
            records.push_back(SongRecord{path, folder, std::move(title), album, artist, genre,
                                         static_cast<std::int64_t>(t), category, thumb});
        }
    }
    db.insert_batch(records);
    fs::rename(part, DB_PATH);
    std::fprintf(stderr, "%zu albums, database %.0f MB\n", album_names.size(),
                 static_cast<double>(fs::file_size(DB_PATH)) / 1e6);
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// processEvents() leaves deferred deletes alone when called outside a running event loop, so they
// are sent by hand, for all receivers. Without the second call, widgets dropped with deleteLater()
// would pile up from pass to pass and their cost would be missed.
void run_pending_events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Times `call` plus the event-loop pass after it; `prepare` runs untimed.
template <class Call, class Prepare>
void time_ui_step(benchmark::State& state, Call&& call, Prepare&& prepare) {
    // Reports through SetIterationTime, so each case that uses this must be registered with
    // UseManualTime().
    double call_total = 0;
    for (auto _ : state) {
        prepare();
        // Drains what prepare() or the previous pass left in the queue, so that it is not charged
        // to this call.
        run_pending_events();
        const auto t0 = std::chrono::steady_clock::now();
        call();
        // Read before the event pass, from the same start. A call of 30 ms followed by a pass of
        // 12 ms gives an iteration time of 42 ms and adds 30 ms to call_ms.
        const double c = seconds_since(t0);
        run_pending_events();
        state.SetIterationTime(seconds_since(t0));
        call_total += c;
    }
    // The seconds summed over the passes become milliseconds, and the counter divides them by the
    // iterations: 0.09 s over 3 passes shows as 30.
    state.counters["call_ms"] = benchmark::Counter(call_total * 1e3, benchmark::Counter::kAvgIterations);
}
template <class Call>
void time_ui_step(benchmark::State& state, Call&& call) {
    time_ui_step(state, std::forward<Call>(call), [] {});
}

// The program's parts over the 100k library, built once in start-up order.
struct Program : GridOnlyToolbar {
    // These two stand before window, so they are destroyed after it; the list and grid placed in
    // its frames are given references to them.
    NoPicks picks;
    std::unique_ptr<FilteredLibrary> grid_songs;

    // Members are built in the order written, and each of the next ones takes a reference to an
    // earlier one: library needs db, filter needs library, thumbnails needs the cache and db. Keep
    // that order. The file must already exist under its final name.
    SongDatabase db{DB_PATH.string()};
    SongLibrary library{db};
    FilterSort filter{library};
    TreePhotoCache tree_photo_cache;
    ThumbnailProvider thumbnails{tree_photo_cache, make_thumbnail_io(db)};
    NowPlayingData now_playing;
    CoverService covers{&extract_image_data, std::string()};
    MainWindow window;
    // Not owned here: the layouts of the window's frames make both widgets children of those
    // frames, and Qt deletes them with their parents.
    SongList* tree = nullptr;
    Toolbar* toolbar = nullptr;
    struct : LeftJacket {
        void redraw_left_jacket() override {}
    } no_jacket;
    std::unique_ptr<NowPlayingView> big_view;
    test::FakePlayback playback;
    test::BusyMixer mixer;
    std::unique_ptr<TransportButtons> transport;

    std::vector<Song> filtered_songs() const {
        std::vector<Song> out;
        const auto ptrs = filter.get_filtered_songs();
        out.reserve(ptrs.size());
        for (const Song* s : ptrs) out.push_back(*s);
        return out;
    }

    Program() {
        window.build_containers();
        window.apply_geometry("1920x1080+0+0");
        auto* view_lay = new QVBoxLayout(window.view_content_frame);
        view_lay->setContentsMargins(0, 0, 0, 0);
        view_lay->setSpacing(0);
        tree = new SongList(window.view_content_frame, filter, thumbnails, &extract_image_data, {}, picks);
        view_lay->addWidget(tree);
        // Passed twice as *this, once for the folder commands and once for the view switch. Those
        // overrides use album_grid, which is still null here, so nothing may switch views until
        // the grid is made below.
        toolbar = new Toolbar(window.top_control_frame, &window, filter, *tree, *this, *this);
        auto* top_lay = new QVBoxLayout(window.top_control_frame);
        // The frame's margins move to the layout. They must be read before the next line clears
        // them, and cleared because a layout adds its own margins inside the frame's.
        top_lay->setContentsMargins(window.top_control_frame->contentsMargins());
        window.top_control_frame->setContentsMargins(0, 0, 0, 0);
        top_lay->addWidget(toolbar);

        grid_songs = std::make_unique<FilteredLibrary>(filter, library);
        album_grid =
            new AlbumGrid(window.view_content_frame, tree, *grid_songs, picks, g_kakasi.get(), covers);
        // Links the list to the grid: a refill redraws the grid if it is shown. The sort change
        // case relies on this and calls the list alone.
        QObject::connect(tree, &SongList::refilled, album_grid, &AlbumGrid::render_album_grid_if_shown);

        // The full view at the size it has in a 1920x1080 window.
        big_view = std::make_unique<NowPlayingView>(now_playing, nullptr, nullptr, no_jacket);
        // Nothing shows this view or puts it in a layout, so its size has to be set by hand.
        big_view->resize(1920, 830);

        // Repeat all, playing; no press is made.
        playback.state.repeat_mode = RepeatMode::ALL;
        mixer.busy = true;
        transport = std::make_unique<TransportButtons>(playback, playback.state, mixer);

        window.show();
        // The songs have to be loaded before the toolbar collects its filter values from them. The
        // event pass then takes the first layout and paint out of the first benchmark's time.
        library.load_songs_from_db();
        toolbar->update_filter_combo_values();
        run_pending_events();
    }

    // Brings the shared Program back to a default filter and sort with the list shown. The
    // benchmark library may call a function several times while it settles on an iteration count,
    // so the cases do this on entry rather than rely on what ran before.
    void reset_view() {
        filter.state() = FilterSortState{};
        if (album_grid->is_album_grid_shown()) album_grid->show_list_view();
        toolbar->update_filter_combo_values();
        run_pending_events();
    }
};

// Not owning. Set in main before the benchmarks run, which use it without a null check.
Program* g_program = nullptr;

// ---- library and data ----------------------------------------------------

void BM_load_songs_from_db(benchmark::State& state) {
    // A second library on the same database, so that reloading does not replace the songs the
    // views and other cases are using.
    SongLibrary lib(g_program->db);
    for (auto _ : state) lib.load_songs_from_db();
    // Also catches a load that adds to the old rows instead of replacing them: two such passes
    // would leave 200,000.
    if (lib.all_songs_data().size() != N_SONGS) state.SkipWithError("row count differs");
}

// The same statement stepped through with nothing kept.
void BM_baseline_raw_select(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        // Opening the connection is inside the timed loop, so it is part of this baseline.
        SQLite::Database db(DB_PATH.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(
            db,
            "SELECT id, filepath, folder_path, title, album, artist, genre, track_num, album_cat "
            "FROM songs ORDER BY id ASC");
        // Reset on each pass; otherwise the check after the loop would see the sum of all passes.
        rows = 0;
        std::size_t bytes = 0;
        while (q.executeStep()) {
            // Column 0, the id, is skipped. Asking for the byte count makes SQLite produce the
            // value, and the sum keeps the reads from being dropped as unused.
            for (int c = 1; c < 9; ++c) bytes += static_cast<std::size_t>(q.getColumn(c).getBytes());
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
    }
    if (rows != N_SONGS) state.SkipWithError("row count differs");
}

void BM_baseline_copy_songs(benchmark::State& state) {
    const auto& all = g_program->library.all_songs_data();
    for (auto _ : state) {
        // The copy is also destroyed within the pass, so the time covers both allocating and
        // freeing the strings.
        std::vector<Song> copy = all;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_baseline_stable_sort_titles(benchmark::State& state) {
    std::vector<std::string> titles;
    for (const Song& s : g_program->library.all_songs_data()) titles.push_back(s.title);
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a fresh unsorted copy, as sorting an already sorted vector is much less
        // work. The copy is made with the clock stopped.
        std::vector<std::string> v = titles;
        state.ResumeTiming();
        // Compares plain bytes with no collation, which makes it the floor for the title sort
        // cases.
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

void run_filtered_songs(benchmark::State& state, const FilterSortState& st) {
    const auto& all = g_program->library.all_songs_data();
    std::size_t n = 0;
    for (auto _ : state) {
        auto out = get_filtered_songs(all, st);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = static_cast<double>(n);
}

void BM_get_filtered_songs(benchmark::State& state, const char* column, bool ascending) {
    FilterSortState st;
    st.current_sort_column = column;
    st.sort_ascending = ascending;
    run_filtered_songs(state, st);
}

void BM_get_filtered_songs_genre_filter(benchmark::State& state) {
    FilterSortState st;
    // The field this is matched against is the one FilterSortState starts with. The rows counter
    // tells whether that is the genre: one of 25 genres per album gives about 100,000 / 25 = 4,000
    // rows.
    st.current_filter_value = "J-Pop";
    st.current_sort_column = "title";
    run_filtered_songs(state, st);
}

// ---- widgets ---------------------------------------------------------------

// Thumbnails already cached (a refill with the same rows on screen) or not
// (after a folder removal cleared the cache: 100 S5 reads and decodes).
void BM_song_list_apply_filter_and_sort(benchmark::State& state, bool warm_thumbnails) {
    Program& p = *g_program;
    p.reset_view();
    time_ui_step(
        state, [&] { p.tree->apply_filter_and_sort(); },
        [&] {
            // Cleared before every pass, untimed, because drawing the rows fills the cache again;
            // a single clear would leave only the first pass cold.
            if (!warm_thumbnails) p.tree_photo_cache.clear();
        });
    if (p.tree->list_model().row_count() != static_cast<int>(N_SONGS))
        state.SkipWithError("row count differs");
    state.counters["thumbnails"] = static_cast<double>(p.tree_photo_cache.size());
}

// The general refresh with each filter field chosen (the value menu then
// holds every distinct value of that field).
void BM_toolbar_update_filter_combo_values(benchmark::State& state, const char* target) {
    Program& p = *g_program;
    p.reset_view();
    // Set after reset_view(), which replaces the whole filter state.
    p.filter.state().current_filter_target = target;
    time_ui_step(state, [&] { p.toolbar->update_filter_combo_values(); });
    // Read before the closing reset, which would rebuild the menu for the default field.
    state.counters["menu_entries"] = static_cast<double>(p.toolbar->val_menu()->entry_count());
    p.reset_view();
}

void BM_album_grid_render(benchmark::State& state) {
    Program& p = *g_program;
    p.reset_view();
    // The grid is shown and its events drained first, so that the passes measure a redraw and not
    // the switch from the list.
    p.album_grid->show_album_grid_view();
    run_pending_events();
    time_ui_step(state, [&] { p.album_grid->render_album_grid(); });
    state.counters["cards"] = static_cast<double>(p.album_grid->album_interactive_items().size());
    p.reset_view();
}

// A heading press on the list while the grid is shown refills the list and
// then redraws the grid: what a sort change costs in album view.
void BM_sort_change_with_album_grid_shown(benchmark::State& state) {
    Program& p = *g_program;
    p.reset_view();
    p.album_grid->show_album_grid_view();
    run_pending_events();
    bool asc = true;
    time_ui_step(state, [&] {
        p.filter.state().current_sort_column = "album";
        // Flips on each pass, starting with descending, so that every refill really changes the
        // order.
        p.filter.state().sort_ascending = asc = !asc;
        p.tree->apply_filter_and_sort();
    });
    p.reset_view();
}

// The picture is made on the first call and kept. Both callers fetch it before their loops, so
// neither times its making, and the redraw and the bare decode work on the same bytes.
std::string cover_1000() {
    static const std::string bytes = bench::make_cover_jpeg(7, 1000, 90);
    return bytes;
}

void BM_now_playing_redraw_big_jacket_canvas(benchmark::State& state) {
    Program& p = *g_program;
    p.now_playing.now_playing_raw_image_data = cover_1000();
    p.now_playing.current_playing_song_info =
        NowPlayingInfo{"夏の終わり (Live)", "Golden Hour Vol. 2", "Neon Ghosts", "City Pop"};
    for (auto _ : state) p.big_view->redraw_big_jacket_canvas();
    // A cover that failed to decode would leave little to draw and make the result look fast.
    if (!p.big_view->drawing().jacket) state.SkipWithError("no cover drawn");
    state.counters["jpeg_kB"] = static_cast<double>(cover_1000().size()) / 1e3;
}

void BM_baseline_decode_cover_1000(benchmark::State& state) {
    const std::string bytes = cover_1000();
    for (auto _ : state) {
        QImage img =
            QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_transport_update_control_buttons(benchmark::State& state) {
    Program& p = *g_program;
    // The playback state stays as Program set it, so this is the cost of a refresh where nothing
    // has changed.
    for (auto _ : state) p.transport->update_control_buttons();
}

void BM_baseline_one_play_button_image(benchmark::State& state) {
    for (auto _ : state) {
        QImage img = generate_play_button_image(56, true, false);
        benchmark::DoNotOptimize(img.constBits());
    }
}

}  // namespace

// Has no semicolon, so that UseManualTime() can be chained after it.
#define MS ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_load_songs_from_db) MS;
BENCHMARK(BM_baseline_raw_select) MS;
BENCHMARK(BM_baseline_copy_songs) MS;
BENCHMARK(BM_baseline_stable_sort_titles) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, track_asc, "track", true) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, track_desc, "track", false) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, title_asc, "title", true) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, title_desc, "title", false) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, album_asc, "album", true) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, album_desc, "album", false) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, artist_asc, "artist", true) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, artist_desc, "artist", false) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, genre_asc, "genre", true) MS;
BENCHMARK_CAPTURE(BM_get_filtered_songs, genre_desc, "genre", false) MS;
BENCHMARK(BM_get_filtered_songs_genre_filter) MS;
// From here to the sort change case, manual time is required: the steps run through time_ui_step,
// and the ordinary clock would also count its preparation and first event pass.
BENCHMARK_CAPTURE(BM_song_list_apply_filter_and_sort, warm_thumbnails, true) MS->UseManualTime();
BENCHMARK_CAPTURE(BM_song_list_apply_filter_and_sort, cold_thumbnails, false) MS->UseManualTime();
BENCHMARK_CAPTURE(BM_toolbar_update_filter_combo_values, genre, "ジャンル") MS->UseManualTime();
BENCHMARK_CAPTURE(BM_toolbar_update_filter_combo_values, artist, "アーティスト") MS->UseManualTime();
BENCHMARK_CAPTURE(BM_toolbar_update_filter_combo_values, album, "アルバム") MS->UseManualTime();
BENCHMARK_CAPTURE(BM_toolbar_update_filter_combo_values, title, "タイトル") MS->UseManualTime();
BENCHMARK(BM_album_grid_render) MS->UseManualTime();
BENCHMARK(BM_sort_change_with_album_grid_shown) MS->UseManualTime();
BENCHMARK(BM_now_playing_redraw_big_jacket_canvas) MS;
BENCHMARK(BM_baseline_decode_cover_1000) MS;
BENCHMARK(BM_transport_update_control_buttons) MS;
BENCHMARK(BM_baseline_one_play_button_image) MS;

int main(int argc, char** argv) {
    // Made first: it takes Qt's own options out of argv, the benchmark library then takes its
    // flags, and what is left counts as unrecognized. The fonts and the cover painting below need
    // it too.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The program's fonts and style, which the drawing costs depend on.
    QFont::insertSubstitution("Meiryo UI", "Noto Sans CJK JP");
    QFont::insertSubstitution("Consolas", "DejaVu Sans Mono");
    QApplication::setFont(QFont("Meiryo UI", 9));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    qApp->setStyleSheet(
        "QProgressBar { background-color: #383838; border: 1px solid #383838; }"
        "QProgressBar::chunk { background-color: #ff7200; }");

    // Before make_database(), which uses it for the album categories. Program comes last, as it
    // opens the finished file.
    g_kakasi = KakasiConverter::create();
    if (!make_database()) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    auto program = std::make_unique<Program>();
    g_program = program.get();
    std::fprintf(stderr, "library: %zu songs; kakasi %s\n", program->library.all_songs_data().size(),
                 g_kakasi ? "loaded" : "absent");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // _exit() does not flush the C streams, so buffered results would be lost without these two
    // calls. It also skips all destructors, so Program and the application are not torn down.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
