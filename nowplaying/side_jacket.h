#pragma once
// The side jacket: one large cover filling the left pane of the split view,
// the selected song's cover or, when that has none, the playing song's.
//
// Composer wiring, in this order:
//   1. Build it with the shared NowPlayingData and left_frame; it places
//      itself in the pane with 10 pixels of space on each side and redraws
//      on every size change.
//   2. The list's selection handler and play_song_direct set
//      data.preview_raw_image_data (extract_image_data of the song's file)
//      and then call redraw_left_jacket().
//   3. NowPlayingView gets redraw_left_jacket as its return-to-split hook.
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "nowplaying/now_playing_data.h"

class QLabel;

namespace velmora {

class SideJacket : public QWidget {
    Q_OBJECT
public:
    SideJacket(const NowPlayingData& data, QWidget* left_pane);

    // Redraws from the current data (or leaves the jacket as it is while
    // the container is 10 pixels or less in either direction).
    void redraw_left_jacket();

    // What the jacket shows.
    const std::optional<QPixmap>& current_left_jacket_photo() const { return current_left_jacket_photo_; }
    QString label_text() const;
    QLabel* label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void show_placeholder();
    void set_label_style(const char* sheet);

    const NowPlayingData& data_;
    QLabel* label_;
    std::optional<QPixmap> current_left_jacket_photo_;
};

}  // namespace velmora
