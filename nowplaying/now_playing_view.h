// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The full now-playing view: a blurred, darkened copy of the playing cover
// over the whole content area, the cover large in the upper middle and the
// song's texts below it. It takes the place of the split view; the bottom
// bar stays.
//
// Composer wiring, in this order:
//   1. Build SideJacket first, then this view with the shared NowPlayingData,
//      split_view_frame, now_playing_view_frame (hidden at start; the view's
//      canvas fills it and redraws on every size change) and the side
//      jacket, redrawn when the split view comes back.
//   2. Give the mini card the view (as NowPlayingSwitch).
//   3. Add it to the playing cover's listeners (covers/now_playing_cover.h)
//      after the mini card, which keeps the cover's bytes in the data: while
//      shown, it redraws with the picture decoded off this thread.
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <vector>

#include "covers/now_playing_cover.h"
#include "nowplaying/now_playing_data.h"
#include "nowplaying/now_playing_layout.h"
#include "nowplaying/side_jacket.h"

namespace velmora {

// The items of one drawing, in drawing order: background, cover, texts.
struct BigJacketDrawing {
    std::optional<QPixmap> background;  // the blurred cover, at (0, 0)
    std::optional<QPixmap> jacket;      // the cover, centred on jacket_cx, jacket_cy
    int jacket_cx = 0;
    int jacket_cy = 0;
    std::vector<JacketText> texts;
};

// What the mini card asks of the full view.
class NowPlayingSwitch {
public:
    virtual ~NowPlayingSwitch() = default;
    // Swaps the split view and the full view.
    virtual void toggle_now_playing_view() = 0;
    virtual bool is_now_playing_view_active() const = 0;
    // Redraws the whole view from the now-playing data.
    virtual void redraw_big_jacket_canvas() = 0;
};

class NowPlayingView : public QWidget, public NowPlayingSwitch, public SongCoverListener {
    Q_OBJECT
public:
    // `left_jacket` must outlive the view.
    NowPlayingView(const NowPlayingData& data, QWidget* split_view_frame, QWidget* now_playing_view_frame,
                   LeftJacket& left_jacket);

    void toggle_now_playing_view() override;
    // Escape in `window` leaves the view as the mini card's second press does.
    void close_on_escape(QWidget* window);
    void redraw_big_jacket_canvas() override;
    bool is_now_playing_view_active() const override { return is_now_playing_view_active_; }
    void want_cover(SongCoverWants& wants) const noexcept override;
    void on_song_cover(const SongCover& cover) noexcept override;

    const BigJacketDrawing& drawing() const { return drawing_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    const NowPlayingData& data_;
    QWidget* split_view_frame_;
    QWidget* now_playing_view_frame_;
    LeftJacket& left_jacket_;
    bool is_now_playing_view_active_ = false;
    BigJacketDrawing drawing_;
    // The last cover's picture as it came, for the bytes and the side it
    // was decoded for; another side or other bytes are decoded here.
    struct Prepared {
        std::optional<std::string> bytes;
        int side = 0;
        std::optional<QImage> picture;
    };
    std::optional<Prepared> prepared_;
};

}  // namespace velmora
