#include "views/album_grid.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <thread>

#include "collation/header_category.h"
#include "library/pixel_ratio.h"
#include "views/album_grid_canvas.h"

namespace velmora {

AlbumGrid::AlbumGrid(QWidget* view_content_frame, QWidget* song_list, AlbumGridHooks hooks)
    : QWidget(view_content_frame), song_list_(song_list), hooks_(std::move(hooks)) {
    setObjectName("album_grid_container");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#1e1e1e"));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    canvas_ = new AlbumGridCanvas(
        this, [this](const QPoint& pos) { on_album_canvas_click(pos); }, [this] { render_album_grid(); });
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

void AlbumGrid::render_album_grid() {
    const std::vector<Song> songs =
        hooks_.get_filtered_songs ? hooks_.get_filtered_songs() : std::vector<Song>{};
    const KakasiConverter* kakasi = hooks_.kakasi;
    const auto groups = group_grid_albums(
        collect_grid_albums(songs),
        [kakasi](const std::string& name) { return get_header_category(name, kakasi); },
        [](const std::string& cat) { return category_sort_key(cat); });
    AlbumGridLayout layout = layout_album_grid(groups, canvas_->width());

    std::vector<QPixmap> covers;
    covers.reserve(layout.cards.size());
    album_interactive_items_.clear();
    album_interactive_items_.reserve(layout.cards.size());
    for (std::size_t i = 0; i < layout.cards.size(); ++i) {
        const auto it = album_grid_image_cache_.find(layout.cards[i].album);
        covers.push_back(it != album_grid_image_cache_.end() ? it->second : get_dummy_photo());
        album_interactive_items_.emplace_back(i, layout.cards[i].album);
    }
    canvas_->set_items(std::move(layout), std::move(covers));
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
    if (!dummy_photo_cache_)
        dummy_photo_cache_ = pixmap_for_logical(make_grid_placeholder(), GRID_COVER_SIDE);
    return *dummy_photo_cache_;
}

void AlbumGrid::preload_album_images_bg() {
    static const std::vector<Song> none;
    const std::vector<Song>* all = hooks_.all_songs_data ? hooks_.all_songs_data() : nullptr;
    const std::vector<Song>& songs = all ? *all : none;
    std::vector<std::string> names;
    std::vector<std::string> files;
    for (auto& entry : first_file_per_album(songs)) {
        if (album_grid_image_cache_.count(entry.album)) continue;
        names.push_back(std::move(entry.album));
        files.push_back(std::move(entry.filepath));
    }
    if (names.empty()) return;
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    auto images = load_album_covers(files, hooks_.extract_image_data, threads);
    for (std::size_t i = 0; i < names.size(); ++i)
        album_grid_image_cache_[names[i]] =
            images[i] ? pixmap_for_logical(*images[i], GRID_COVER_SIDE) : get_dummy_photo();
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
