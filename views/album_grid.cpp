// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "collation/header_category.h"
#include "library/cover_cache.h"
#include "library/folder_scan.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"
#include "views/album_grid_canvas.h"

namespace velmora {

// One preload's albums and files, shared with the service's threads: each
// file is claimed by the lane that makes its card, so it is read once.
struct AlbumGrid::Preload {
    std::uint64_t generation = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> live_generation;
    GridPreloadFiles albums;
    std::unique_ptr<std::atomic<bool>[]> claimed;
    std::size_t batch_count = 0;
    std::atomic<std::size_t> next_batch{0};
    std::atomic<std::size_t> batches_left{0};
    RoundedSide side;
    // User-interface thread only: per album, whether its cover is still
    // owed (OWED_ASKED: and asked for on the on-screen lane), and how many are.
    std::vector<std::uint8_t> owed;
    std::size_t owed_count = 0;
    bool wanted() const { return live_generation->load() == generation; }
    bool claim(std::size_t i) { return !claimed[i].exchange(true); }
};

struct GridCategoryMemo {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> by_name;

    std::string of(const std::string& album, const KakasiConverter* kakasi) {
        {
            std::lock_guard lock(mutex);
            if (const auto it = by_name.find(album); it != by_name.end()) return it->second;
        }
        // Worked out unlocked: a reading may take a while.
        std::string cat = get_header_category(album, kakasi);
        std::lock_guard lock(mutex);
        by_name.emplace(album, cat);
        return cat;
    }
};

struct GridAlbumsBuilt {
    std::shared_ptr<const std::vector<Song>> songs;
    std::uint64_t generation = 0;
    std::shared_ptr<AlbumGroupsIndex> index;
    bool with_files = false;  // `albums` is made
    GridPreloadFiles albums;
};

struct GridAlbumsBuild {
    std::uint64_t id = 0;
    std::shared_ptr<const std::vector<Song>> songs;
    std::uint64_t generation = 0;
    bool with_files = false;
    std::future<GridAlbumsBuilt> result;
};

namespace {

// The album groups of `songs`, their headings through `memo`.
std::shared_ptr<AlbumGroupsIndex> make_groups_index(const std::vector<Song>& songs, std::uint64_t generation,
                                                    GridCategoryMemo& memo, const KakasiConverter* kakasi) {
    auto index = std::make_shared<AlbumGroupsIndex>();
    index->build(
        songs, generation, [&](const std::string& name) { return memo.of(name, kakasi); },
        [](const std::string& cat) { return category_sort_key(cat); });
    return index;
}

GridAlbumsBuilt build_albums(std::shared_ptr<const std::vector<Song>> songs, std::uint64_t generation,
                             std::shared_ptr<AlbumGroupsIndex> kept, GridCategoryMemo& memo,
                             const KakasiConverter* kakasi, bool with_files) {
    GridAlbumsBuilt b;
    b.index = kept && kept->built_for(*songs, generation)
                  ? std::move(kept)
                  : make_groups_index(*songs, generation, memo, kakasi);
    b.with_files = with_files;
    if (with_files) b.albums = GridPreloadFiles(b.index->first_files(*songs));
    b.songs = std::move(songs);
    b.generation = generation;
    return b;
}

// Covers handed over per batch: small enough that the service's threads
// share the first screenful, and the user-interface thread takes each batch
// in a moment.
constexpr std::size_t COVER_BATCH = 16;
// Tasks of the later lane that take a preload's batches in album order; each
// goes to the back of the lane after a few, so other work there gets its turn.
constexpr std::size_t PRELOAD_TASKS = 8;
constexpr std::size_t BATCHES_PER_TURN = 32;
constexpr std::uint8_t OWED = 1;
constexpr std::uint8_t OWED_ASKED = 2;

}  // namespace

AlbumGrid::AlbumGrid(QWidget* view_content_frame, QWidget* song_list, const GridSongs& songs,
                     SongPicks& picks, const KakasiConverter* kakasi, CoverService& covers)
    : QWidget(view_content_frame),
      song_list_(song_list),
      songs_(songs),
      picks_(picks),
      kakasi_(kakasi),
      covers_(covers),
      delivery_(std::make_shared<CoverDelivery>(this)),
      category_memo_(std::make_shared<GridCategoryMemo>()) {
    setObjectName("album_grid_container");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(colours::PANE));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    canvas_ = new AlbumGridCanvas(this, [this](std::string_view album) { return cover_pixmap(album); });
    connect(canvas_, &AlbumGridCanvas::left_pressed, this, &AlbumGrid::on_album_canvas_click);
    connect(canvas_, &AlbumGridCanvas::resized, this, &AlbumGrid::render_album_grid);
    lay->addWidget(canvas_);

    if (view_content_frame) {
        QLayout* frame_lay = view_content_frame->layout();
        if (!frame_lay) {
            frame_lay = new QVBoxLayout(view_content_frame);
            frame_lay->setContentsMargins(0, 0, 0, 0);
            frame_lay->setSpacing(0);
        }
        frame_lay->addWidget(this);
    }
    hide();
    if (qApp) qApp->installEventFilter(this);
}

AlbumGrid::~AlbumGrid() {
    delivery_->cut();
    // The builds read the converter, which may go with the grid.
    if (building_) building_->result.wait();
    for (auto& b : stale_builds_) b->result.wait();
}

void AlbumGrid::show_list_view() {
    hide();
    if (song_list_) song_list_->show();
    is_album_grid_shown_ = false;
}

void AlbumGrid::show_album_grid_view() {
    if (song_list_) song_list_->hide();
    show();
    is_album_grid_shown_ = true;
    render_album_grid();
}

void AlbumGrid::toggle_album_grid_view() {
    if (is_album_grid_shown_)
        show_list_view();
    else
        show_album_grid_view();
}

AlbumGroupsIndex& AlbumGrid::groups_index() {
    const std::vector<Song>& all = songs_.all_songs();
    const std::uint64_t generation = songs_.generation();
    if (groups_index_ && groups_index_->built_for(all, generation)) return *groups_index_;
    // The build under way is well ahead of one started here.
    if (building_ && building_->songs->data() == all.data() && building_->songs->size() == all.size() &&
        building_->generation == generation) {
        take_build();
        if (groups_index_ && groups_index_->built_for(all, generation)) return *groups_index_;
    }
    groups_index_ = make_groups_index(all, generation, *category_memo_, kakasi_);
    return *groups_index_;
}

void AlbumGrid::dispose_later(std::shared_ptr<const void> held) {
    // A hundred thousand albums' texts take tens of ms to free: the last
    // hold goes on a thread of the later lane, unless another holds it still.
    if (!held || held.use_count() > 1) return;
    covers_.run(CoverService::Lane::later, nullptr,
                [held = std::move(held)](CoverCache&) mutable { held.reset(); });
}

void AlbumGrid::gather_albums() {
    // The preload's files too: the scan's completion then asks for the
    // covers at once.
    if (auto shared = songs_.shared_songs()) start_build(std::move(shared), songs_.generation(), true);
}

void AlbumGrid::start_build(std::shared_ptr<const std::vector<Song>> songs, std::uint64_t generation,
                            bool with_files) {
    // One under way for this library does; a preload then asks for the
    // files once it is done.
    if (building_ && building_->songs == songs && building_->generation == generation) return;
    if (building_) stale_builds_.push_back(std::move(building_));
    std::erase_if(stale_builds_, [](const auto& b) {
        return b->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    building_ = std::make_unique<GridAlbumsBuild>();
    building_->id = ++build_ids_;
    building_->songs = songs;
    building_->generation = generation;
    building_->with_files = with_files;
    building_->result = std::async(std::launch::async, [songs = std::move(songs), generation,
                                                        kept = groups_index_, memo = category_memo_,
                                                        kakasi = kakasi_, delivery = delivery_,
                                                        id = building_->id, with_files]() mutable {
        auto built = build_albums(std::move(songs), generation, std::move(kept), *memo, kakasi, with_files);
        delivery->post([delivery, id] {
            if (delivery->is_cut()) return;
            static_cast<AlbumGrid*>(delivery->owner())->on_build_done(id);
        });
        return built;
    });
}

void AlbumGrid::on_build_done(std::uint64_t id) {
    if (building_ && building_->id == id) take_build();
}

void AlbumGrid::take_build() {
    GridAlbumsBuilt built = building_->result.get();
    building_.reset();
    const std::vector<Song>& all = songs_.all_songs();
    // A library reloaded meanwhile has a build of its own coming.
    if (built.songs->data() != all.data() || built.songs->size() != all.size() ||
        built.generation != songs_.generation()) {
        dispose_later(std::make_shared<GridAlbumsBuilt>(std::move(built)));
        return;
    }
    dispose_later(std::exchange(groups_index_, std::move(built.index)));
    if (!preload_waiting_) {
        if (built.with_files) ready_ = std::make_shared<GridAlbumsBuilt>(std::move(built));
        return;
    }
    if (!built.with_files) {
        // The kept groups give them in a moment.
        start_build(std::move(built.songs), built.generation, true);
        return;
    }
    preload_waiting_ = false;
    start_preload(std::move(built.albums));
}

void AlbumGrid::render_album_grid() {
    std::vector<const Song*> songs = songs_.filtered_songs();
    const int width = canvas_->width();
    const std::uint64_t generation = songs_.generation();
    // The same songs in the same order at the same width draw the same grid.
    if (drawn_ && drawn_->generation == generation && drawn_->width == width && drawn_->songs == songs) {
        canvas_->update();
        return;
    }
    AlbumGroupsIndex& index = groups_index();
    std::vector<GridCategoryRef> groups;
    AlbumGridLayout layout;
    if (index.groups_of(songs, groups)) {
        layout = layout_album_grid_refs(groups, width);
        // The cards point into the kept groups and the songs' artists.
        layout.storage = std::make_shared<
            std::pair<std::shared_ptr<AlbumGroupsIndex>, std::shared_ptr<const std::vector<Song>>>>(
            groups_index_, songs_.shared_songs());
    } else {
        layout = layout_album_grid(
            group_grid_albums(
                collect_grid_albums(songs), [this](const std::string& name) { return category_of(name); },
                [](const std::string& cat) { return category_sort_key(cat); }),
            width);
    }

    album_interactive_items_.clear();
    album_interactive_items_.reserve(layout.cards.size());
    for (std::size_t i = 0; i < layout.cards.size(); ++i)
        album_interactive_items_.emplace_back(i, layout.cards[i].album);
    // Only the cards in view are painted, and only they look up a cover.
    std::shared_ptr<const void> old_storage = canvas_->layout().storage;
    canvas_->set_items(std::move(layout));
    dispose_later(std::move(old_storage));
    drawn_ = Drawn{generation, width, std::move(songs)};
}

void AlbumGrid::on_album_canvas_click(const QPoint& pos) {
    const QPoint p = canvas_->to_canvas(pos);
    const auto& cards = canvas_->layout().cards;
    for (const auto& [index, album] : album_interactive_items_) {
        if (index >= cards.size()) continue;  // an item that no longer exists
        if (cards[index].hit_box.contains(p.x(), p.y())) {
            picks_.play_album(std::string(album));
            return;
        }
    }
}

void AlbumGrid::_on_mousewheel(int delta) {
    if (!is_album_grid_shown_) return;
    const int units = wheel_scroll_units(delta);
    if (units != 0) canvas_->scroll_units(units);
}

const QPixmap& AlbumGrid::get_dummy_photo() {
    const qreal ratio = image_pixel_ratio();
    if (!dummy_photo_cache_ || dummy_photo_ratio_ != ratio) {
        dummy_photo_cache_ = pixmap_for_logical(make_grid_placeholder(ratio), GRID_COVER_SIDE);
        dummy_photo_ratio_ = ratio;
    }
    return *dummy_photo_cache_;
}

std::string AlbumGrid::category_of(const std::string& album) { return category_memo_->of(album, kakasi_); }

std::optional<GridCover> AlbumGrid::cached_cover_of_pending(const std::string& album) {
    const auto pending = find_pending(album);
    if (!pending || covers_.cache_file().empty()) return std::nullopt;
    const Preload& job = *pending->first;
    const std::string& file = job.albums.files[pending->second];
    const auto stamp = stamp_of(file);
    if (!stamp) return std::nullopt;
    if (!ui_cover_cache_) ui_cover_cache_ = std::make_unique<CoverCache>(covers_.cache_file());
    const auto hit = ui_cover_cache_->find(file, job.side.side, *stamp);
    if (!hit) return std::nullopt;
    return GridCover{hit->has_cover, hit->id, {}};
}

QPixmap AlbumGrid::cover_pixmap(std::string_view album_name) {
    const std::string album(album_name);
    auto cached = album_grid_image_cache_.find(album);
    if (cached == album_grid_image_cache_.end()) {
        // The preload hands it over later all the same (the same row).
        if (auto early = cached_cover_of_pending(album))
            cached = album_grid_image_cache_.emplace(album, *early).first;
        else
            ask_on_screen(album);
    }
    if (cached == album_grid_image_cache_.end() || !cached->second.has_cover) return get_dummy_photo();
    if (const auto hit = decoded_index_.find(album); hit != decoded_index_.end()) {
        decoded_.splice(decoded_.end(), decoded_, hit->second);
        return hit->second->second;
    }
    QByteArray bytes = cached->second.bytes;
    if (bytes.isEmpty() && cached->second.cache_id != 0) {
        if (!ui_cover_cache_) ui_cover_cache_ = std::make_unique<CoverCache>(covers_.cache_file());
        bytes = ui_cover_cache_->read(cached->second.cache_id);
    }
    const QImage img = decode_cached_card(bytes);
    if (img.isNull()) return get_dummy_photo();
    decoded_.emplace_back(album, pixmap_for_logical(img, GRID_COVER_SIDE));
    decoded_index_[album] = std::prev(decoded_.end());
    if (decoded_.size() > DECODED_COVER_LIMIT) {
        decoded_index_.erase(decoded_.front().first);
        decoded_.pop_front();
    }
    return decoded_.back().second;
}

void AlbumGrid::clear_album_grid_image_cache() {
    album_grid_image_cache_.clear();
    decoded_.clear();
    decoded_index_.clear();
    preloads_.clear();
    owed_total_ = 0;
    preload_waiting_ = false;  // its covers would come from the files
    *live_generation_ = ++generation_;
}

void AlbumGrid::forget_album_covers(const std::vector<std::string>& albums) {
    for (const auto& album : albums) {
        if (find_pending(album)) continue;  // already on its way from the file as it is now
        album_grid_image_cache_.erase(album);
        if (const auto hit = decoded_index_.find(album); hit != decoded_index_.end()) {
            decoded_.erase(hit->second);
            decoded_index_.erase(hit);
        }
    }
}

void AlbumGrid::preload_album_images_bg() {
    if (auto shared = songs_.shared_songs()) {
        auto ready = std::move(ready_);
        if (ready && ready->songs == shared && ready->generation == songs_.generation()) {
            start_preload(std::move(ready->albums));
            dispose_later(std::move(ready));
            return;
        }
        dispose_later(std::move(ready));
        // A million songs' albums take the better part of a second to
        // gather: that happens on a thread of its own, the groups with them.
        start_build(std::move(shared), songs_.generation(), true);
        preload_waiting_ = true;
        return;
    }
    // The library has just been reloaded: make its album groups while the
    // window is idle, so that the next grid press finds them ready.
    QTimer::singleShot(0, this, [this] { groups_index(); });
    start_preload(GridPreloadFiles(first_file_per_album(songs_.all_songs())));
}

std::optional<std::pair<std::shared_ptr<AlbumGrid::Preload>, std::size_t>> AlbumGrid::find_pending(
    const std::string& album) const {
    for (const auto& job : preloads_) {
        const auto it = job->albums.where.find(album);
        if (it != job->albums.where.end() && job->owed[it->second])
            return std::pair{job, std::size_t{it->second}};
    }
    return std::nullopt;
}

void AlbumGrid::start_preload(GridPreloadFiles albums) {
    auto job = std::make_shared<Preload>();
    job->generation = generation_;
    job->live_generation = live_generation_;
    // The screen is asked here: the application object is not to be touched
    // from the service's threads.
    job->side = grid_card_side(image_pixel_ratio());
    job->albums = std::move(albums);
    const std::size_t n = job->albums.names.size();
    job->claimed = std::make_unique<std::atomic<bool>[]>(n);
    job->owed.assign(n, OWED);
    job->owed_count = n;
    // An album with its cover, or one on its way already, is skipped (at a
    // start there is none of either, and nothing to look up).
    if (!album_grid_image_cache_.empty() || !preloads_.empty())
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& name = job->albums.names[i];
            if (album_grid_image_cache_.count(name) || find_pending(name)) {
                job->owed[i] = 0;
                job->claimed[i] = true;
                --job->owed_count;
            }
        }
    // Cards painted while the albums were gathered ask for theirs now.
    if (is_album_grid_shown_) canvas_->update();
    if (job->owed_count == 0) return;
    preloads_.push_back(job);
    owed_total_ += job->owed_count;
    job->batch_count = (n + COVER_BATCH - 1) / COVER_BATCH;
    job->batches_left = job->batch_count;
    // A few tasks take the batches in turn rather than one task per batch:
    // a hundred thousand albums would hold this thread while handed over.
    for (std::size_t t = 0; t < std::min(PRELOAD_TASKS, job->batch_count); ++t)
        covers_.run(CoverService::Lane::later, delivery_,
                    [covers = &covers_, delivery = delivery_, job](CoverCache& cache) {
                        take_batches(*covers, delivery, job, cache);
                    });
}

void AlbumGrid::take_batches(CoverService& covers, const std::shared_ptr<CoverDelivery>& delivery,
                             const std::shared_ptr<Preload>& job, CoverCache& cache) {
    const std::size_t n = job->albums.files.size();
    for (std::size_t turn = 0; turn < BATCHES_PER_TURN; ++turn) {
        if (!job->wanted() || delivery->is_cut()) return;
        const std::size_t batch = job->next_batch++;
        if (batch >= job->batch_count) return;
        const std::size_t begin = batch * COVER_BATCH;
        const std::size_t end = std::min(n, begin + COVER_BATCH);
        const std::vector<std::string> files(job->albums.files.begin() + std::ptrdiff_t(begin),
                                             job->albums.files.begin() + std::ptrdiff_t(end));
        // Each file is claimed just before it is read: a card painted
        // meanwhile may have taken it on the on-screen lane.
        const auto made = covers.grid_cards(
            files, job->side, cache, [&](std::size_t k) { return job->wanted() && job->claim(begin + k); });
        if (!job->wanted()) return;
        // Before the last batch goes: once the covers are all in, the
        // cache holds the library's files only.
        if (--job->batches_left == 0) {
            if (!cache.file().empty()) cache.prune(job->albums.keep);
            release_free_memory();  // the decoding buffers of the threads' arenas
        }
        std::vector<std::size_t> places;
        std::vector<GridCover> cards;
        for (std::size_t k = 0; k < made.size(); ++k)
            if (made[k]) {
                places.push_back(begin + k);
                cards.push_back(*made[k]);
            }
        if (places.empty()) continue;
        delivery->post([delivery, job, places = std::move(places), cards = std::move(cards)]() mutable {
            if (delivery->is_cut()) return;
            // The delivery is cut before the grid goes, so it is alive here.
            static_cast<AlbumGrid*>(delivery->owner())->receive_covers(*job, places, std::move(cards));
        });
    }
    if (job->next_batch.load() >= job->batch_count) return;
    covers.run(CoverService::Lane::later, delivery,
               [&covers, delivery, job](CoverCache& c) { take_batches(covers, delivery, job, c); });
}

void AlbumGrid::ask_on_screen(const std::string& album) {
    const auto pending = find_pending(album);
    if (!pending) return;
    auto& [job, i] = *pending;
    if (job->owed[i] == OWED_ASKED) return;
    job->owed[i] = OWED_ASKED;
    covers_.run(
        CoverService::Lane::on_screen, delivery_,
        [covers = &covers_, delivery = delivery_, job = job, i = i](CoverCache& cache) {
            if (!job->wanted() || !job->claim(i)) return;  // the album-order lane has it
            const auto made = covers->grid_cards({job->albums.files[i]}, job->side, cache);
            if (!made.front()) return;
            delivery->post([delivery, job, i, card = *made.front()]() mutable {
                if (delivery->is_cut()) return;
                std::vector<GridCover> cards{std::move(card)};
                static_cast<AlbumGrid*>(delivery->owner())->receive_covers(*job, {i}, std::move(cards));
            });
        });
}

void AlbumGrid::receive_covers(Preload& job, const std::vector<std::size_t>& places,
                               std::vector<GridCover> covers) {
    if (job.generation != generation_) return;  // the cache was emptied since
    const bool was_pending = owed_total_ > 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        const std::size_t i = places[k];
        if (job.owed[i]) {
            job.owed[i] = 0;
            --job.owed_count;
            --owed_total_;
        }
        album_grid_image_cache_[job.albums.names[i]] = std::move(covers[k]);
    }
    if (job.owed_count == 0) {
        std::erase_if(preloads_, [&](const auto& p) { return p.get() == &job; });
        // Every batch read: the service's threads are done with the albums.
        if (job.batches_left.load() == 0) {
            dispose_later(std::make_shared<GridPreloadFiles>(std::move(job.albums)));
        }
    }
    if (is_album_grid_shown_) canvas_->update();
    if (was_pending && owed_total_ == 0) emit album_covers_ready();
}

bool AlbumGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && qobject_cast<QWidget*>(watched)) {
        const auto* we = static_cast<QWheelEvent*>(event);
        // Qt hands an unaccepted wheel event on to each parent as a new,
        // non-spontaneous copy; count the original only, like one notch.
        const WheelKey key{we->timestamp(), we->globalPosition(), we->angleDelta()};
        bool handle = true;
        if (event->spontaneous()) {
            last_spontaneous_wheel_ = key;
        } else if (last_spontaneous_wheel_ && last_spontaneous_wheel_->timestamp == key.timestamp &&
                   last_spontaneous_wheel_->global == key.global &&
                   last_spontaneous_wheel_->delta == key.delta) {
            handle = false;
        }
        if (handle) _on_mousewheel(we->angleDelta().y());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
