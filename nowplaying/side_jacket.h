// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The side jacket: one large cover filling the left pane of the split view,
// the selected song's cover or, when that has none, the playing song's.
//
// Composer wiring, in this order:
//   1. Build it with the shared NowPlayingData and left_frame; it places
//      itself in the pane with 10 pixels of space on each side and redraws
//      on every size change.
//   2. Add it to the playing cover's listeners (covers/now_playing_cover.h)
//      before the mini card: the started song's cover sets
//      data.preview_raw_image_data and redraws (so the jacket changes before
//      the card's cover is replaced). Until it comes the jacket keeps what
//      it shows. The list's selection handler sets the preview and calls
//      redraw_left_jacket() itself.
//   3. NowPlayingView is given it (as LeftJacket) to redraw on the way back.
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "covers/now_playing_cover.h"
#include "nowplaying/now_playing_data.h"

class QLabel;

namespace velmora {

// The jacket of the split view, as the full view asks it to redraw when
// the split view comes back.
class LeftJacket {
public:
    virtual ~LeftJacket() = default;
    virtual void redraw_left_jacket() = 0;
};

class SideJacket : public QWidget, public SongCoverListener, public LeftJacket {
    Q_OBJECT
public:
    SideJacket(NowPlayingData& data, QWidget* left_pane);

    void want_cover(SongCoverWants& wants) const noexcept override;
    void on_song_cover(const SongCover& cover) noexcept override;

    // Redraws from the current data (or leaves the jacket as it is while
    // the container is 10 pixels or less in either direction).
    void redraw_left_jacket() override;

    // What the jacket shows.
    const std::optional<QPixmap>& current_left_jacket_photo() const { return current_left_jacket_photo_; }
    QString label_text() const;
    QLabel* label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The rounded cover for the jacket's size now, or no value when the
    // jacket is too small to draw.
    std::optional<RoundedSide> rounded_side() const;
    void show_cover(const QImage& rounded);
    void show_placeholder();
    void set_label_style(const QString& sheet);

    NowPlayingData& data_;
    QLabel* label_;
    std::optional<QPixmap> current_left_jacket_photo_;
};

}  // namespace velmora
