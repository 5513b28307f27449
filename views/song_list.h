// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The song list: one row per song of get_filtered_songs, thumbnails on the
// rows around the top visible row, the sort headings.
//
// A double-clicked row plays through the SongPicks it is built with. The
// composer connects, before the first general refresh:
//   preview_chosen(cover)   -> preview_raw_image_data = cover; redraw_left_jacket()
//   column_widths_changed() -> save_settings() (which reads get_current_column_widths())
//   refilled()              -> render_album_grid() when the grid is shown
// and calls sync_treeview_selection(path) at every song start (a playback
// listener, before the jacket and the card hear of it). The toolbar
// calls apply_filter_and_sort() as the last step of the general refresh.
#include <QLabel>
#include <QTreeView>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/cover_reader.h"
#include "playback/playback_commands.h"
#include "ui/palette.h"
#include "views/filter_sort.h"
#include "views/song_list_model.h"
#include "views/song_list_thumbnails.h"

namespace velmora {

inline constexpr const char* SELECTED_ROW_BG = colours::SELECTED_ROW;

// ColumnWidths, default_column_widths() and resolve_column_widths() come
// from the song field table (song/song_fields.h).

class SongList : public QTreeView {
    Q_OBJECT
public:
    SongList(QWidget* parent, FilterSort& filter, ThumbnailProvider& thumbnails, CoverReader read_cover,
             const ColumnWidths& saved_column_widths, SongPicks& picks);

    // Refills every row from the filter and sort state; the only place rows are made.
    void apply_filter_and_sort();
    // Thumbnails on the window of rows around the top visible row, none elsewhere.
    void update_visible_thumbnails();
    void update_header_titles();
    // Selects and shows the first row of that file, if the list holds one.
    void sync_treeview_selection(const std::string& target_filepath);
    ColumnWidths get_current_column_widths() const;

    // Left press at `pos` in the heading row's coordinates.
    void on_header_click(const QPoint& pos);
    void on_column_resize();
    void on_tree_select();

    // Double click at `pos` in the row area's coordinates.
    void play_selected_music(const QPoint& pos);

    // The one line the empty list shows while no folder is registered.
    void show_first_start_hint(bool shown);
    const QLabel* first_start_hint() const { return hint_; }

    SongListModel& list_model() { return *model_; }
    const SongListModel& list_model() const { return *model_; }
    // Fraction of the whole list above the visible top edge.
    double scroll_fraction() const;
    // What a press at `pos` in the heading row's coordinates would hit.
    HeaderHit header_hit(const QPoint& pos) const;
    // Where the middle of a heading lies, in the heading row's coordinates.
    QPoint heading_centre(int display_column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

signals:
    // The selected row's cover (no value: none), for the side jacket.
    void preview_chosen(std::optional<std::string> cover_bytes);
    void column_widths_changed();
    // Every row was made again from the filter and sort state.
    void refilled();

private:
    void schedule_thumbnail_pass();
    // A refill's thumbnails: the window rows on screen at once, so that the
    // refill is drawn without waiting for the rest, which follow from the
    // event loop in short slices.
    void fill_thumbnails_on_screen_first();
    void schedule_window_fill();
    void fill_window_slice();
    std::optional<int> first_selected_row() const;

    FilterSort& filter_;
    ThumbnailProvider& thumbnails_;
    CoverReader read_cover_;
    SongListModel* model_;
    SongPicks& picks_;
    QLabel* hint_ = nullptr;
    bool window_fill_queued_ = false;
    int window_fill_next_ = 0;  // the next row of the window the slices look at
};

inline constexpr const char* FIRST_START_HINT = "「フォルダ追加」から音楽フォルダを登録してください";

}  // namespace velmora
