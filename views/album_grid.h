#pragma once
// The album grid: one card per album of the filtered songs under index
// headers, in place of the song list. A press on a card plays its album.
//
// Composer wiring, in this order:
//   1. Build it after the song list, with view_content_frame, the song list
//      widget and the hooks below; it adds its hidden container to the frame
//      and starts watching the mouse wheel application-wide.
//        get_filtered_songs  -> the filtered, sorted songs as values, in order
//        all_songs_data      -> [&lib] { return &lib.all_songs_data(); }
//        kakasi              -> the one KakasiConverter (may be null)
//        play_album_by_name  -> PlayOrder::play_album_by_name
//        extract_image_data  -> velmora::extract_image_data
//   2. Toolbar "アルバム表示": toggle_album_grid_view(). Filter reset:
//      show_list_view().
//   3. The list refill: render_album_grid_if_shown().
//   4. Scan completion: after the general refresh, preload_album_images_bg(),
//      then render_album_grid_if_shown().
//   5. Folder removal: clear_album_grid_image_cache() before the general
//      refresh.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/song.h"
#include "views/album_grid_covers.h"
#include "views/album_grid_layout.h"

class QWheelEvent;

namespace velmora {

class AlbumGridCanvas;
class KakasiConverter;

struct AlbumGridHooks {
    std::function<std::vector<Song>()> get_filtered_songs;
    // A pointer, so that a lambda cannot hand back a copy that dies at once.
    std::function<const std::vector<Song>*()> all_songs_data;
    const KakasiConverter* kakasi = nullptr;
    std::function<void(const std::string& album_name)> play_album_by_name;
    AlbumCoverReader extract_image_data;
};

class AlbumGrid : public QWidget {
    Q_OBJECT
public:
    AlbumGrid(QWidget* view_content_frame, QWidget* song_list, AlbumGridHooks hooks);

    void show_list_view();
    void show_album_grid_view();
    void toggle_album_grid_view();
    // Shown from show_album_grid_view until show_list_view, also while the
    // now-playing view hides the split view.
    bool is_album_grid_shown() const { return is_album_grid_shown_; }

    // Redraws every header and card from the current filter and sort.
    void render_album_grid();
    void render_album_grid_if_shown() {
        if (is_album_grid_shown_) render_album_grid();
    }
    // A left press at `pos` in the canvas widget's coordinates.
    void on_album_canvas_click(const QPoint& pos);
    // The application-wide wheel handler: scrolls only while shown.
    void _on_mousewheel(int delta);

    const QPixmap& get_dummy_photo();
    // Covers for every album of the library that has no entry yet, each
    // from the album's first file; the interface waits meanwhile.
    void preload_album_images_bg();
    // The folder removal's reset: every card shows the placeholder until the
    // next preload.
    void clear_album_grid_image_cache() { album_grid_image_cache_.clear(); }

    const std::unordered_map<std::string, QPixmap>& album_grid_image_cache() const {
        return album_grid_image_cache_;
    }
    // (item index in the current drawing, album name) per card, drawing order.
    const std::vector<std::pair<std::size_t, std::string>>& album_interactive_items() const {
        return album_interactive_items_;
    }
    AlbumGridCanvas* canvas() const { return canvas_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WheelKey {
        quint64 timestamp = 0;
        QPointF global;
        QPoint delta;
    };

    QWidget* song_list_;
    AlbumGridHooks hooks_;
    AlbumGridCanvas* canvas_;
    bool is_album_grid_shown_ = false;
    std::unordered_map<std::string, QPixmap> album_grid_image_cache_;
    std::optional<QPixmap> dummy_photo_cache_;
    std::vector<std::pair<std::size_t, std::string>> album_interactive_items_;
    std::optional<WheelKey> last_spontaneous_wheel_;
};

}  // namespace velmora
