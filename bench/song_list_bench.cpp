// SPDX-License-Identifier: GPL-3.0-or-later
// Sort and filter changes on the song list at 100,000 songs, timed as the
// window runs them: get_filtered_songs, the model reset and the event-loop
// pass that lays out and paints the list (thumbnails from a warm cache).
//
// Each case runs twice in the same process: through the program's SongList,
// and through `legacy_*`, a copy of the list as it was built before the model
// derived its cells from the song field table (rows of six strings made for
// every song at each refill, a second pass over all rows for thumbnails). The
// legacy copy is the baseline; it lives only here.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_parts.h"
#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "views/filter_sort.h"
#include "views/song_list.h"
#include "views/song_list_thumbnails.h"
#include "views/tree_photo_cache.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

constexpr std::size_t N_SONGS = 100000;
const fs::path DB_PATH = "/tmp/velmora_song_list_bench_v1_100000.db";

const char* const WORDS[] = {"Love", "Night",  "Blue",   "Rain",   "Summer", "Dream",  "Fire", "Heart",
                             "City", "Light",  "夜明け", "さくら", "青い空", "星屑",   "東京", "ひかり",
                             "約束", "風の歌", "月光",   "永遠",   "Shadow", "River",  "Star", "Moon",
                             "Road", "Echo",   "Golden", "Silver", "Wild",   "Broken", "Home", "Time"};
const char* const GENRES[] = {"Rock",       "Pop",    "J-Pop",   "Jazz",   "アニメ", "Classical",
                              "Electronic", "演歌",   "Hip-Hop", "R&B",    "Metal",  "Folk",
                              "",           "ボカロ", "Blues",   "Ambient"};

// About 10,000 albums of 10 songs; some fields empty so that "Unknown" shows.
bool make_database() {
    if (fs::exists(DB_PATH)) return true;
    const fs::path part = DB_PATH.string() + ".part";
    fs::remove(part);
    SongDatabase db(part.string());
    db.init_db();
    std::mt19937 rng(7);
    auto word = [&] { return std::string(WORDS[rng() % std::size(WORDS)]); };
    std::vector<SongRecord> records;
    records.reserve(N_SONGS);
    for (std::size_t a = 0; records.size() < N_SONGS; ++a) {
        const std::string album = rng() % 50 == 0 ? "" : word() + " " + word() + " " + std::to_string(a);
        const std::string artist = word() + " " + word();
        const std::string genre = GENRES[rng() % std::size(GENRES)];
        for (int t = 1; t <= 10 && records.size() < N_SONGS; ++t) {
            std::string title = word() + " " + word() + (rng() % 3 ? "" : " " + word());
            const std::string path =
                "/home/user/Music/" + artist + "/" + album + "/" + std::to_string(t) + " " + title + ".mp3";
            records.push_back(
                SongRecord{path, "/home/user/Music", std::move(title), album, artist, genre, t, "A", ""});
        }
    }
    db.insert_batch(records);
    fs::rename(part, DB_PATH);
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run_pending_events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every stored text gives the same 70x70 image, so a thumbnail costs what a
// cache miss on a stored text costs.
ThumbnailIo fixed_thumbnail_io() {
    ThumbnailIo io;
    io.read_thumbnail = [](const std::string&) { return std::optional<std::string>("x"); };
    io.write_thumbnail = [](const std::string&, const std::string&) {};
    io.extract_image_data = [](const std::string&) { return std::optional<std::string>(); };
    io.encode_thumbnail = [](const std::string&) { return std::string(); };
    io.decode_thumbnail = [](const std::string&) {
        QImage img(70, 70, QImage::Format_ARGB32);
        img.fill(QColor("#884422"));
        return std::optional<QImage>(img);
    };
    return io;
}

// ---- the list as it was: the baseline -------------------------------------

std::vector<const Song*> legacy_get_filtered_songs(const std::vector<Song>& all,
                                                   const FilterSortState& state) {
    std::vector<const Song*> out;
    out.reserve(all.size());
    const std::string& value = state.current_filter_value;
    SongText filter_field = &Song::genre;
    if (state.current_filter_target == "タイトル") filter_field = &Song::title;
    if (state.current_filter_target == "アルバム") filter_field = &Song::album;
    if (state.current_filter_target == "アーティスト") filter_field = &Song::artist;
    for (const auto& s : all)
        if (value.empty() || filter_field.of(s) == value) out.push_back(&s);
    SongText field;
    if (state.current_sort_column == "title") field = &Song::title;
    if (state.current_sort_column == "album") field = &Song::album;
    if (state.current_sort_column == "artist") field = &Song::artist;
    if (state.current_sort_column == "genre") field = &Song::genre;
    const bool asc = state.sort_ascending;
    if (field) {
        std::vector<std::pair<std::string_view, const Song*>> keyed;
        keyed.reserve(out.size());
        for (const Song* s : out) keyed.emplace_back(field.of(*s), s);
        if (asc)
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return b.first < a.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].second;
    } else {
        std::stable_sort(out.begin(), out.end(), [asc](const Song* a, const Song* b) {
            return asc ? a->original_idx < b->original_idx : b->original_idx < a->original_idx;
        });
    }
    return out;
}

using LegacyRow = std::array<std::string, 6>;

class LegacyModel : public QAbstractItemModel {
public:
    void set_rows(std::vector<LegacyRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        thumbs_.assign(rows_.size(), QPixmap());
        endResetModel();
    }
    void set_thumbnail(int row, const QPixmap& image) {
        QPixmap& cur = thumbs_[row];
        if (cur.isNull() && image.isNull()) return;
        if (!cur.isNull() && !image.isNull() && cur.cacheKey() == image.cacheKey()) return;
        cur = image;
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
    }
    int row_count() const { return static_cast<int>(rows_.size()); }
    const LegacyRow& row(int r) const { return rows_[r]; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || row >= row_count() || column < 0 || column >= 7) return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : row_count(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const int col = index.column();
        if (role == Qt::DisplayRole && col >= 1) return QString::fromStdString(rows_[index.row()][col - 1]);
        if (role == Qt::DecorationRole && col == 0 && !thumbs_[index.row()].isNull())
            return thumbs_[index.row()];
        if (role == Qt::SizeHintRole && col == 0) return QSize(0, 90);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return QString::number(section);
        return {};
    }

private:
    std::vector<LegacyRow> rows_;
    std::vector<QPixmap> thumbs_;
};

std::string legacy_position_text(int position) {
    std::string s = std::to_string(position);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s;
}

class LegacyList : public QTreeView {
public:
    LegacyList(QWidget* parent, const SongLibrary& library, ThumbnailProvider& thumbnails)
        : QTreeView(parent), library_(library), thumbnails_(thumbnails) {
        setModel(&model_);
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setColumnHidden(6, true);
        const int widths[] = {90, 45, 240, 200, 180, 120};
        for (int c = 0; c < 6; ++c) header()->resizeSection(c, widths[c]);
    }
    FilterSortState state;

    void apply_filter_and_sort() {
        const int old_offset = verticalScrollBar()->value();
        const auto songs = legacy_get_filtered_songs(library_.all_songs_data(), state);
        auto shown = [](const std::string& v) { return v.empty() ? std::string("Unknown") : v; };
        std::vector<LegacyRow> rows;
        rows.reserve(songs.size());
        for (std::size_t i = 0; i < songs.size(); ++i) {
            const Song& s = *songs[i];
            rows.push_back({legacy_position_text(static_cast<int>(i) + 1), shown(s.title), shown(s.album),
                            shown(s.artist), shown(s.genre), s.filepath});
        }
        model_.set_rows(std::move(rows));
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(old_offset);
        const int n = model_.row_count();
        const QScrollBar* sb = verticalScrollBar();
        const long long total = static_cast<long long>(sb->maximum()) - sb->minimum() + sb->pageStep();
        const double fraction = total <= 0 ? 0.0 : double(sb->value() - sb->minimum()) / double(total);
        const RowWindow window = thumbnail_window(n, fraction);
        for (int r = 0; r < n; ++r) {
            if (window.contains(r))
                model_.set_thumbnail(r, thumbnails_.get_thumbnail(model_.row(r)[5]));
            else
                model_.set_thumbnail(r, QPixmap());
        }
    }
    int row_count() const { return model_.row_count(); }

private:
    const SongLibrary& library_;
    ThumbnailProvider& thumbnails_;
    LegacyModel model_;
};

// ---- the two lists, each alone in a shown window ----------------------------

struct Program {
    NoPicks picks;
    SongDatabase db{DB_PATH.string()};
    SongLibrary library{db};
    FilterSort filter{library};
    TreePhotoCache cache;
    ThumbnailProvider thumbnails{cache, fixed_thumbnail_io()};
    TreePhotoCache legacy_cache;
    ThumbnailProvider legacy_thumbnails{legacy_cache, fixed_thumbnail_io()};
    QWidget window;
    QWidget legacy_window;
    SongList* tree = nullptr;
    LegacyList* legacy = nullptr;

    Program() {
        library.load_songs_from_db();
        for (QWidget* w : {&window, &legacy_window}) {
            w->resize(1400, 900);
            auto* lay = new QVBoxLayout(w);
            lay->setContentsMargins(0, 0, 0, 0);
        }
        tree = new SongList(
            &window, filter, thumbnails, [](const std::string&) { return std::nullopt; }, {}, picks);
        window.layout()->addWidget(tree);
        legacy = new LegacyList(&legacy_window, library, legacy_thumbnails);
        legacy_window.layout()->addWidget(legacy);
        window.show();
        legacy_window.show();
        tree->apply_filter_and_sort();
        legacy->apply_filter_and_sort();
        run_pending_events();
    }
};

Program* g_program = nullptr;

// One state change per iteration, alternating between two states so that
// every refill changes the rows; timed through the event-loop pass after it.
enum class Change { SortTitle, SortAlbum, FilterField, FilterValue };

void set_state(FilterSortState& st, Change change, bool flip) {
    st = FilterSortState{};
    switch (change) {
        case Change::SortTitle:
            st.current_sort_column = "title";
            st.sort_ascending = flip;
            break;
        case Change::SortAlbum:
            st.current_sort_column = "album";
            st.sort_ascending = flip;
            break;
        case Change::FilterField:
            // A new field clears the value: the whole library, sorted by title.
            st.current_sort_column = "title";
            st.current_filter_target = flip ? "アーティスト" : "ジャンル";
            break;
        case Change::FilterValue:
            st.current_sort_column = "title";
            st.current_filter_value = flip ? "Rock" : "";
            break;
    }
}

template <class Refill>
void time_changes(benchmark::State& state, Change change, FilterSortState& st, Refill&& refill) {
    bool flip = false;
    double call_total = 0;
    for (auto _ : state) {
        flip = !flip;
        set_state(st, change, flip);
        run_pending_events();
        const auto t0 = std::chrono::steady_clock::now();
        refill();
        call_total += seconds_since(t0);
        run_pending_events();
        state.SetIterationTime(seconds_since(t0));
    }
    state.counters["call_ms"] = benchmark::Counter(call_total * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_song_list(benchmark::State& state, Change change) {
    Program& p = *g_program;
    time_changes(state, change, p.filter.state(), [&] { p.tree->apply_filter_and_sort(); });
    state.counters["rows"] = p.tree->list_model().row_count();
}

void BM_legacy_song_list(benchmark::State& state, Change change) {
    Program& p = *g_program;
    time_changes(state, change, p.legacy->state, [&] { p.legacy->apply_filter_and_sort(); });
    state.counters["rows"] = p.legacy->row_count();
}

}  // namespace

#define CASE(name, change)                                                                                \
    BENCHMARK_CAPTURE(BM_legacy_song_list, name, change)->Unit(benchmark::kMillisecond)->UseManualTime(); \
    BENCHMARK_CAPTURE(BM_song_list, name, change)->Unit(benchmark::kMillisecond)->UseManualTime();

CASE(sort_title, Change::SortTitle)
CASE(sort_album, Change::SortAlbum)
CASE(filter_field, Change::FilterField)
CASE(filter_value, Change::FilterValue)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (!make_database()) return 1;
    auto program = std::make_unique<Program>();
    g_program = program.get();
    std::fprintf(stderr, "library: %zu songs\n", program->library.all_songs_data().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
