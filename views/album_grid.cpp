// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <atomic>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "collation/header_category.h"
#include "library/cover_cache.h"
#include "library/folder_scan.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"
#include "views/album_grid_canvas.h"

namespace velmora {

// The way back from the preload's threads to the grid; cut when the grid goes,
// so a late worker hands nothing to a dead widget.
struct AlbumGrid::CoverLink {
    std::mutex mutex;
    QObject* grid = nullptr;
    std::atomic<bool> cut{false};
    // The grid's cache generation: a preload of an older one stops early.
    std::atomic<std::uint64_t> generation{0};
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex);
        if (grid) QMetaObject::invokeMethod(grid, std::move(task), Qt::QueuedConnection);
    }
    void detach() {
        std::lock_guard lock(mutex);
        grid = nullptr;
        cut = true;
    }
};

namespace {

// Covers handed over per batch: the first cards fill in quickly, and the
// user-interface thread takes each batch in a moment.
constexpr std::size_t COVER_BATCH = 128;

// Preload threads yield to the user-interface thread.
void lower_this_thread_priority() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

}  // namespace

AlbumGrid::AlbumGrid(QWidget* view_content_frame, QWidget* song_list, AlbumGridHooks hooks)
    : QWidget(view_content_frame), song_list_(song_list), hooks_(std::move(hooks)) {
    setObjectName("album_grid_container");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(colours::PANE));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    canvas_ = new AlbumGridCanvas(
        this, [this](const QPoint& pos) { on_album_canvas_click(pos); }, [this] { render_album_grid(); },
        [this](const std::string& album) { return cover_pixmap(album); });
    link_ = std::make_shared<CoverLink>();
    link_->grid = this;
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

AlbumGrid::~AlbumGrid() { link_->detach(); }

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

AlbumGroupsIndex* AlbumGrid::groups_index() {
    const std::vector<Song>* all = hooks_.all_songs_data ? hooks_.all_songs_data() : nullptr;
    if (!all || !hooks_.library_generation) return nullptr;
    const std::uint64_t generation = hooks_.library_generation();
    if (!groups_index_.built_for(*all, generation))
        groups_index_.build(
            *all, generation, [this](const std::string& name) { return category_of(name); },
            [](const std::string& cat) { return category_sort_key(cat); });
    return &groups_index_;
}

void AlbumGrid::render_album_grid() {
    std::vector<const Song*> songs =
        hooks_.get_filtered_songs ? hooks_.get_filtered_songs() : std::vector<const Song*>{};
    const int width = canvas_->width();
    const std::uint64_t generation = hooks_.library_generation ? hooks_.library_generation() : 0;
    // The same songs in the same order at the same width draw the same grid.
    if (hooks_.library_generation && drawn_ && drawn_->generation == generation && drawn_->width == width &&
        drawn_->songs == songs) {
        canvas_->update();
        return;
    }
    std::vector<GridCategory> groups;
    AlbumGroupsIndex* index = groups_index();
    if (!index || !index->groups_of(songs, groups))
        groups = group_grid_albums(
            collect_grid_albums(songs), [this](const std::string& name) { return category_of(name); },
            [](const std::string& cat) { return category_sort_key(cat); });
    AlbumGridLayout layout = layout_album_grid(groups, width);

    album_interactive_items_.clear();
    album_interactive_items_.reserve(layout.cards.size());
    for (std::size_t i = 0; i < layout.cards.size(); ++i)
        album_interactive_items_.emplace_back(i, layout.cards[i].album);
    // Only the cards in view are painted, and only they look up a cover.
    canvas_->set_items(std::move(layout));
    drawn_ = Drawn{generation, width, std::move(songs)};
}

void AlbumGrid::on_album_canvas_click(const QPoint& pos) {
    const QPoint p = canvas_->to_canvas(pos);
    const auto& cards = canvas_->layout().cards;
    for (const auto& [index, album] : album_interactive_items_) {
        if (index >= cards.size()) continue;  // an item that no longer exists
        if (cards[index].hit_box.contains(p.x(), p.y())) {
            if (hooks_.play_album_by_name) hooks_.play_album_by_name(album);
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

const std::string& AlbumGrid::category_of(const std::string& album) {
    auto it = category_cache_.find(album);
    if (it == category_cache_.end())
        it = category_cache_.emplace(album, get_header_category(album, hooks_.kakasi)).first;
    return it->second;
}

std::optional<GridCover> AlbumGrid::cached_cover_of_pending(const std::string& album) {
    const auto pending = pending_.find(album);
    if (pending == pending_.end() || hooks_.cover_cache_file.empty()) return std::nullopt;
    const auto stamp = stamp_of(pending->second);
    if (!stamp) return std::nullopt;
    if (!ui_cover_cache_) ui_cover_cache_ = std::make_unique<CoverCache>(hooks_.cover_cache_file);
    const auto hit =
        ui_cover_cache_->find(pending->second, device_length(GRID_COVER_SIDE, image_pixel_ratio()), *stamp);
    if (!hit) return std::nullopt;
    return GridCover{hit->has_cover, hit->id, {}};
}

QPixmap AlbumGrid::cover_pixmap(const std::string& album) {
    auto cached = album_grid_image_cache_.find(album);
    if (cached == album_grid_image_cache_.end()) {
        // The preload hands it over later all the same (the same row).
        if (auto early = cached_cover_of_pending(album))
            cached = album_grid_image_cache_.emplace(album, *early).first;
    }
    if (cached == album_grid_image_cache_.end() || !cached->second.has_cover) return get_dummy_photo();
    if (const auto hit = decoded_index_.find(album); hit != decoded_index_.end()) {
        decoded_.splice(decoded_.end(), decoded_, hit->second);
        return hit->second->second;
    }
    QByteArray bytes = cached->second.bytes;
    if (bytes.isEmpty() && cached->second.cache_id != 0) {
        if (!ui_cover_cache_) ui_cover_cache_ = std::make_unique<CoverCache>(hooks_.cover_cache_file);
        bytes = ui_cover_cache_->read(cached->second.cache_id);
    }
    const QImage img = decode_compact_cover(bytes);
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
    pending_.clear();
    link_->generation = ++generation_;
}

void AlbumGrid::forget_album_covers(const std::vector<std::string>& albums) {
    for (const auto& album : albums) {
        if (pending_.count(album)) continue;  // already on its way from the file as it is now
        album_grid_image_cache_.erase(album);
        if (const auto hit = decoded_index_.find(album); hit != decoded_index_.end()) {
            decoded_.erase(hit->second);
            decoded_index_.erase(hit);
        }
    }
}

void AlbumGrid::preload_album_images_bg() {
    // The library has just been reloaded: make its album groups while the
    // window is idle, so that the next grid press finds them ready.
    QTimer::singleShot(0, this, [this] { groups_index(); });
    static const std::vector<Song> none;
    const std::vector<Song>* all = hooks_.all_songs_data ? hooks_.all_songs_data() : nullptr;
    const std::vector<Song>& songs = all ? *all : none;
    auto names = std::make_shared<std::vector<std::string>>();
    auto files = std::make_shared<std::vector<std::string>>();
    // Every album's first file: the cache keeps the rows of these only.
    auto keep = std::make_shared<std::unordered_set<std::string>>();
    for (auto& entry : first_file_per_album(songs)) {
        keep->insert(entry.filepath);
        if (album_grid_image_cache_.count(entry.album) || pending_.count(entry.album)) continue;
        pending_.emplace(entry.album, entry.filepath);
        names->push_back(std::move(entry.album));
        files->push_back(std::move(entry.filepath));
    }
    if (names->empty()) return;

    // One coordinator per preload; it looks each batch up in the cover cache,
    // reads the covers it lacks on a few threads (leaving a core to the
    // interface), stores them and hands the batch over.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::clamp(hw - 1, 1u, 8u);
    // The screen is asked here: the application object is not to be touched
    // from the workers.
    const qreal ratio = image_pixel_ratio();
    auto run = [link = link_, generation = generation_, names, files, keep, read = hooks_.extract_image_data,
                cache_file = hooks_.cover_cache_file, threads, ratio] {
        auto wanted = [&] { return !link->cut && link->generation == generation; };
        CoverCache cache(cache_file);
        const int side = device_length(GRID_COVER_SIDE, ratio);
        for (std::size_t begin = 0; begin < files->size() && wanted(); begin += COVER_BATCH) {
            const std::size_t end = std::min(files->size(), begin + COVER_BATCH);
            std::vector<GridCover> covers(end - begin);
            std::vector<std::optional<FileStamp>> stamps(end - begin);
            std::vector<std::size_t> misses;
            for (std::size_t i = begin; i < end; ++i) {
                const std::string& file = (*files)[i];
                if (!cache_file.empty()) stamps[i - begin] = stamp_of(file);
                const auto hit =
                    stamps[i - begin] ? cache.find(file, side, *stamps[i - begin]) : std::nullopt;
                if (hit)
                    covers[i - begin] = {hit->has_cover, hit->id, {}};
                else
                    misses.push_back(i);
            }
            std::vector<QByteArray> made(misses.size());
            std::atomic<std::size_t> next{0};
            auto work = [&] {
                for (std::size_t k; (k = next.fetch_add(1)) < misses.size() && wanted();)
                    made[k] = load_compact_album_cover((*files)[misses[k]], read, ratio);
            };
            std::vector<std::thread> pool;
            for (unsigned t = 1; t < threads && t * 4 < misses.size(); ++t) {
                try {
                    pool.emplace_back([&] {
                        lower_this_thread_priority();
                        work();
                    });
                } catch (const std::system_error&) {
                    break;  // fewer helpers
                }
            }
            work();
            for (auto& th : pool) th.join();
            if (!wanted()) break;
            std::vector<CoverCache::Entry> to_store;
            std::vector<std::size_t> stored_at;
            for (std::size_t k = 0; k < misses.size(); ++k) {
                const std::size_t j = misses[k] - begin;
                covers[j] = {!made[k].isEmpty(), 0, made[k]};
                if (stamps[j]) {
                    to_store.push_back({(*files)[misses[k]], *stamps[j], made[k]});
                    stored_at.push_back(j);
                }
            }
            const auto rows = cache.store(to_store, side);
            for (std::size_t k = 0; k < rows.size(); ++k)
                if (rows[k]) covers[stored_at[k]] = {rows[k]->has_cover, rows[k]->id, {}};
            std::vector<std::string> batch_names(names->begin() + std::ptrdiff_t(begin),
                                                 names->begin() + std::ptrdiff_t(end));
            const bool last = end == files->size();
            // Before the last batch goes: once the covers are all in, the
            // cache holds the library's files only.
            if (last && !cache_file.empty()) cache.prune(*keep);
            link->post([link, generation, batch_names = std::move(batch_names), covers = std::move(covers),
                        last]() mutable {
                if (auto* grid = static_cast<AlbumGrid*>(link->grid))
                    grid->receive_covers(generation, std::move(batch_names), std::move(covers), last);
            });
        }
        release_free_memory();  // the decoding buffers of the helpers' arenas
    };
    try {
        // Only the preload's own thread yields: the fallback below runs on the
        // user-interface thread, whose priority must stay as it is.
        std::thread([run] {
            lower_this_thread_priority();
            run();
        }).detach();
    } catch (const std::system_error&) {
        run();  // no thread to be had: load here rather than never
    }
}

void AlbumGrid::receive_covers(std::uint64_t generation, std::vector<std::string> names,
                               std::vector<GridCover> covers, bool last) {
    if (generation != generation_) return;  // the cache was emptied since
    for (std::size_t i = 0; i < names.size(); ++i) {
        pending_.erase(names[i]);
        album_grid_image_cache_[names[i]] = std::move(covers[i]);
    }
    if (is_album_grid_shown_) canvas_->update();
    if (last && pending_.empty()) emit album_covers_ready();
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
