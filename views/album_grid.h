// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The album grid: one card per album of the filtered songs under index
// headers, in place of the song list. A press on a card plays its album.
//
// Composer wiring, in this order:
//   1. Build it after the song list and the playback, with view_content_frame,
//      the song list widget, its GridSongs (FilteredLibrary: the filter's
//      songs of the library), the SongPicks a pressed card plays through,
//      the one KakasiConverter (may be null) and the one CoverService (which
//      outlives it); it adds its hidden container to the frame and starts
//      watching the mouse wheel application-wide.
//   2. Toolbar "アルバム表示": toggle_album_grid_view(). Filter reset:
//      show_list_view().
//   3. The list refill: render_album_grid_if_shown().
//   4. Scan completion: after the general refresh, preload_album_images_bg()
//      (returns at once; the covers arrive later), then
//      render_album_grid_if_shown().
//   5. Folder removal: clear_album_grid_image_cache() before the general
//      refresh.
//   6. The library's first load at start: gather_albums().
#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "covers/cover_service.h"
#include "playback/playback_commands.h"
#include "song/song.h"
#include "views/album_grid_covers.h"
#include "views/album_grid_groups.h"
#include "views/album_grid_layout.h"
#include "views/grid_songs.h"

class QWheelEvent;

namespace velmora {

class AlbumGridCanvas;
class CoverCache;
struct GridCategoryMemo;
// A library's albums gathered off the user-interface thread: its groups and
// the preload's first files.
struct GridAlbumsBuilt;
struct GridAlbumsBuild;
class KakasiConverter;

// One album's entry in album_grid_image_cache: its cover, kept on disk as a
// row of the cover cache or, for a file the cache cannot hold, in memory.
using GridCover = GridCardCover;

class AlbumGrid : public QWidget {
    Q_OBJECT
public:
    // Reads `songs`; a pressed card plays its album through `picks`; `kakasi`
    // (may be null) gives the kanji readings of the index headers.
    AlbumGrid(QWidget* view_content_frame, QWidget* song_list, const GridSongs& songs, SongPicks& picks,
              const KakasiConverter* kakasi, CoverService& covers);
    ~AlbumGrid() override;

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

    // The placeholder at the screen's pixel ratio, made once per ratio.
    const QPixmap& get_dummy_photo();
    // Covers for every album of the library that has no entry yet (nor one
    // on its way), each from the album's first file. Returns at once: the
    // cover service takes each from the cover cache when the file is
    // unchanged, or decodes and scales it (at the screen's pixel ratio when
    // the preload starts) and stores it there, and hands them over in
    // batches in album order, while the cards painted without their cover
    // are asked for on the service's on-screen lane ahead of the rest; rows
    // of files no longer first of an album are pruned at the end; cards
    // show the placeholder until theirs is in, and the grid repaints as
    // they come. album_covers_ready() follows the last one.
    void preload_album_images_bg();
    // True while covers of a preload are still on their way, or its albums
    // are still being gathered.
    bool is_preloading() const { return preload_waiting_ || owed_total_ > 0; }
    // Gathers the albums of the library as it is now on the grid's own
    // thread, so that a grid press and the next preload find them ready.
    // Changes nothing shown.
    void gather_albums();
    // The folder removal's reset: every card shows the placeholder until the
    // next preload; covers still on their way are dropped.
    void clear_album_grid_image_cache();
    // Albums whose first file was read again: the next preload makes their
    // covers anew; every other card keeps its own.
    void forget_album_covers(const std::vector<std::string>& albums);

    // Album name -> its cover or the placeholder. Only the few covers being
    // painted are in memory as images (see cover_pixmap).
    const std::unordered_map<std::string, GridCover>& album_grid_image_cache() const {
        return album_grid_image_cache_;
    }
    // What a card of the album shows now: its cover, or the placeholder.
    // Read from the cover cache and decoded on first use, and kept for a
    // screenful or so of cards. A card whose cover a running preload has not
    // handed over yet takes it straight from the cover cache when it is
    // there, so the cards on screen need not wait for the preload's order.
    QPixmap cover_pixmap(std::string_view album);

    // Covers decoded and kept for painting; small whatever the library size.
    static constexpr std::size_t DECODED_COVER_LIMIT = 256;
    std::size_t decoded_cover_count() const { return decoded_.size(); }

    // (item index in the current drawing, album name) per card, drawing order.
    // The names point into the drawing's storage.
    const std::vector<std::pair<std::size_t, std::string_view>>& album_interactive_items() const {
        return album_interactive_items_;
    }
    AlbumGridCanvas* canvas() const { return canvas_; }

signals:
    void album_covers_ready();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WheelKey {
        quint64 timestamp = 0;
        QPointF global;
        QPoint delta;
    };

    struct Preload;
    // Gathers the albums of `songs` on a thread of its own, unless that is
    // under way already.
    void start_build(std::shared_ptr<const std::vector<Song>> songs, std::uint64_t generation,
                     bool with_files);
    void on_build_done(std::uint64_t id);
    // Waits for the build under way and takes what it made.
    void take_build();
    // Hands the albums without a cover to the cover service.
    void start_preload(GridPreloadFiles albums);
    // Frees `held` off this thread when it is its last holder.
    void dispose_later(std::shared_ptr<const void> held);
    // On a thread of the later lane: the preload's next batches.
    static void take_batches(CoverService& covers, const std::shared_ptr<CoverDelivery>& delivery,
                             const std::shared_ptr<Preload>& job, CoverCache& cache);
    void receive_covers(Preload& job, const std::vector<std::size_t>& places, std::vector<GridCover> covers);
    // The running preload that still owes the album's cover, and its place.
    std::optional<std::pair<std::shared_ptr<Preload>, std::size_t>> find_pending(
        const std::string& album) const;
    // A painted card whose cover a running preload still owes: asked for
    // on the on-screen lane, once.
    void ask_on_screen(const std::string& album);
    std::string category_of(const std::string& album);
    // The kept album groups of the current library, built when it changed.
    AlbumGroupsIndex& groups_index();

    QWidget* song_list_;
    const GridSongs& songs_;
    SongPicks& picks_;
    const KakasiConverter* kakasi_;
    AlbumGridCanvas* canvas_;
    bool is_album_grid_shown_ = false;
    std::unordered_map<std::string, GridCover> album_grid_image_cache_;
    // The user-interface thread's own connection to the cover cache.
    std::unique_ptr<CoverCache> ui_cover_cache_;
    // The preloads still owing covers, and how many they owe in all.
    std::vector<std::shared_ptr<Preload>> preloads_;
    std::size_t owed_total_ = 0;
    // The cover of a card painted before the preload got to it, when the
    // cover cache already holds it for the file as it is.
    std::optional<GridCover> cached_cover_of_pending(const std::string& album);
    // Bumped by every clear: covers of an older preload are dropped.
    std::uint64_t generation_ = 0;
    CoverService& covers_;
    std::shared_ptr<CoverDelivery> delivery_;
    // generation_ as the service's threads see it.
    std::shared_ptr<std::atomic<std::uint64_t>> live_generation_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    // Least recently painted first.
    std::list<std::pair<std::string, QPixmap>> decoded_;
    std::unordered_map<std::string, std::list<std::pair<std::string, QPixmap>>::iterator> decoded_index_;
    // Header category per album name: a pure function of the name. Shared
    // with the builds' threads.
    std::shared_ptr<GridCategoryMemo> category_memo_;
    std::optional<QPixmap> dummy_photo_cache_;
    qreal dummy_photo_ratio_ = 1.0;
    std::vector<std::pair<std::size_t, std::string_view>> album_interactive_items_;
    std::shared_ptr<AlbumGroupsIndex> groups_index_;
    std::unique_ptr<GridAlbumsBuild> building_;
    // Builds whose library went meanwhile: waited for before the grid goes.
    std::vector<std::unique_ptr<GridAlbumsBuild>> stale_builds_;
    std::uint64_t build_ids_ = 0;
    // A preload waits for the build under way.
    bool preload_waiting_ = false;
    // Albums gathered ahead of the next preload (none under way then).
    std::shared_ptr<GridAlbumsBuilt> ready_;
    // What the current drawing was made from.
    struct Drawn {
        std::uint64_t generation = 0;
        int width = 0;
        std::vector<const Song*> songs;
    };
    std::optional<Drawn> drawn_;
    std::optional<WheelKey> last_spontaneous_wheel_;
};

}  // namespace velmora
