// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The side jacket: one large cover filling the left pane of the split view,
// the selected song's cover or, when that has none, the playing song's.
//
// Composer wiring, in this order:
//   1. Build it with the shared NowPlayingData and left_frame; it places
//      itself in the pane with 10 pixels of space on each side and redraws
//      on every size change.
//   2. Subscribe it to the playback engine, and add it to the playing
//      cover's listeners (covers/now_playing_cover.h) before the mini card:
//      the started song's cover sets data.preview_raw_image_data and redraws
//      (so the jacket changes before the card's cover is replaced). Until it
//      comes the jacket keeps what it shows. The list's selection goes
//      through show_preview().
//   3. NowPlayingView is given it (as LeftJacket) to redraw on the way back.
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <string>

#include "covers/now_playing_cover.h"
#include "nowplaying/now_playing_data.h"
#include "playback/playback_events.h"

class QLabel;

namespace velmora {

// The jacket of the split view, as the full view asks it to redraw when
// the split view comes back.
class LeftJacket {
public:
    virtual ~LeftJacket() = default;
    virtual void redraw_left_jacket() = 0;
};

class SideJacket : public QWidget, public PlaybackListener, public SongCoverListener, public LeftJacket {
    Q_OBJECT
public:
    SideJacket(NowPlayingData& data, QWidget* left_pane);

    void on_song_started(const SongStart& start) noexcept override;
    void want_cover(SongCoverWants& wants) const noexcept override;
    void on_song_cover(const SongCover& cover) noexcept override;

    // The cover of the row chosen in the list (no value: none), shown.
    void show_preview(std::optional<std::string> cover);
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
    // `came`: the playing cover as it came, used where it fits.
    void draw(const std::optional<std::string>& bytes, const SongCover* came);
    void show_cover(const QImage& rounded);
    void show_placeholder();
    void set_label_style(const QString& sheet);

    NowPlayingData& data_;
    QLabel* label_;
    std::optional<QPixmap> current_left_jacket_photo_;
    // Between a start and its cover: whether a row was chosen, and whether
    // the jacket was drawn, meanwhile.
    bool awaiting_cover_ = false;
    bool chosen_while_awaiting_ = false;
    bool redrawn_while_awaiting_ = false;
};

}  // namespace velmora
