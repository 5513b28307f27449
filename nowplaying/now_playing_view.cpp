// SPDX-License-Identifier: GPL-3.0-or-later
#include "nowplaying/now_playing_view.h"

#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <iostream>
#include <stdexcept>

#include "library/audio_metadata.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "nowplaying/now_playing_images.h"
#include "ui/background.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"

namespace velmora {

// Builds the full view's picture in one step and paints it in another. A toggle, an arriving cover
// or a resize leads to redraw_big_jacket_canvas(), which fills drawing_ from the shared data and
// asks for a repaint; paintEvent() then draws from drawing_ alone. A cover decoded ahead is kept
// in prepared_ and used while its bytes and side still match, otherwise the bytes are decoded
// during the redraw. The active flag decides which frame is shown and whether an arriving cover
// causes a redraw.
NowPlayingView::NowPlayingView(const NowPlayingData& data, QWidget* split_view_frame,
                               QWidget* now_playing_view_frame, LeftJacket& left_jacket)
    : QWidget(now_playing_view_frame),
      data_(data),
      split_view_frame_(split_view_frame),
      now_playing_view_frame_(now_playing_view_frame),
      left_jacket_(left_jacket) {
    setObjectName("big_jacket_canvas");
    set_background(this, colours::NOW_PLAYING);
    setFocusPolicy(Qt::NoFocus);
    if (now_playing_view_frame_) {
        QLayout* lay = now_playing_view_frame_->layout();
        if (!lay) {
            lay = new QVBoxLayout(now_playing_view_frame_);
            lay->setContentsMargins(0, 0, 0, 0);
        }
        lay->addWidget(this);
    }
}

void NowPlayingView::toggle_now_playing_view() {
    if (is_now_playing_view_active_) {
        if (now_playing_view_frame_) now_playing_view_frame_->hide();
        if (split_view_frame_) split_view_frame_->show();
        // The hidden jacket may be out of date, so it is redrawn once its frame is back.
        is_now_playing_view_active_ = false;
        left_jacket_.redraw_left_jacket();
    } else {
        if (split_view_frame_) split_view_frame_->hide();
        if (now_playing_view_frame_) now_playing_view_frame_->show();
        is_now_playing_view_active_ = true;
        // Covers that came while the view was inactive were stored but not drawn, so the drawing
        // may show an earlier song.
        redraw_big_jacket_canvas();
    }
}

void NowPlayingView::close_on_escape(QWidget* window) {
    auto* sc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    sc->setContext(Qt::WindowShortcut);
    sc->setAutoRepeat(false);
    // With `this` as context the connection ends with the view, though the shortcut belongs to
    // `window`.
    connect(sc, &QShortcut::activated, this, [this] {
        // Without this check Escape would also open the view.
        if (is_now_playing_view_active_) toggle_now_playing_view();
    });
}

// The side must be computed as in redraw_big_jacket_canvas(), or the prepared picture never
// matches there. `wants` stays untouched while the view is inactive or too small.
void NowPlayingView::want_cover(SongCoverWants& wants) const noexcept {
    if (!is_now_playing_view_active_) return;
    if (const auto layout = big_jacket_layout(width(), height()))
        wants.view_side = device_length(layout->jacket_side, image_pixel_ratio());
}

void NowPlayingView::on_song_cover(const SongCover& cover) noexcept {
    // Stored even while inactive, so that opening the view later can skip the decoding.
    prepared_ = Prepared{cover.bytes, cover.made_for.view_side, cover.view_picture};
    if (is_now_playing_view_active_) redraw_big_jacket_canvas();
}

void NowPlayingView::redraw_big_jacket_canvas() {
    const int w = width();
    const int h = height();
    const auto layout = big_jacket_layout(w, h);
    if (!layout) return;

    // Cleared only after the size check, so a size too small to lay out keeps the old drawing.
    drawing_ = BigJacketDrawing{};
    bool drawn = false;
    const auto& bytes = data_.now_playing_raw_image_data;
    if (bytes && !bytes->empty()) {
        try {
            // The cover is never shown larger than J, so a large JPEG may be
            // decoded at a reduced size; the background is blurred anyway.
            // The jacket is made at the screen's density; the background is a
            // blur, which loses nothing when the screen scales it up.
            const qreal ratio = image_pixel_ratio();
            const int j = device_length(layout->jacket_side, ratio);
            const bool ready = prepared_ && prepared_->side == j && prepared_->bytes == bytes;
            // A matching entry without a picture also counts as ready: it throws below rather than
            // decoding the same bytes again.
            const std::optional<QImage> picture = ready ? prepared_->picture : make_view_picture(*bytes, j);
            if (!picture) throw std::runtime_error("cannot identify image file");
            const QImage& rgb = *picture;

            // Serves as the jacket and perhaps as the blur's source: at j = 340 its 115600 pixels
            // are fewer than a 1000 x 1000 cover's, but more than a 200 x 200 one's.
            const QImage square = image::resize_lanczos(rgb, j, j);

            // The background is blurred far below the detail of either image,
            // so it is stretched from the smaller of the cover and its square.
            const QImage& bg_source =
                qint64(square.width()) * square.height() < qint64(rgb.width()) * rgb.height() ? square : rgb;
            drawing_.background = QPixmap::fromImage(
                make_blurred_background(bg_source, w, h, BIG_BACKGROUND_SIGMA, BIG_BACKGROUND_BRIGHTNESS));

            drawing_.jacket = QPixmap::fromImage(with_pixel_ratio(
                make_rounded_corners(square, device_length(BIG_JACKET_RADIUS, ratio)), ratio));
            drawing_.jacket_cx = layout->cx;
            drawing_.jacket_cy = layout->cy;

            drawing_.texts =
                big_jacket_texts(*layout, data_.current_playing_song_info.value_or(NowPlayingInfo{}));
            drawn = true;
        } catch (const std::exception& e) {
            std::cout << BIG_ERROR_PREFIX << e.what() << std::endl;
        } catch (...) {
            std::cout << BIG_ERROR_PREFIX << "unknown error" << std::endl;
        }
    }
    // Reached for absent bytes, empty bytes and failures alike; texts is still empty here.
    if (!drawn) drawing_.texts.push_back(big_no_image_text(w, h));
    update();
}

void NowPlayingView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A new size usually changes the jacket side too, so prepared_ no longer matches and the cover
    // is decoded again.
    redraw_big_jacket_canvas();
}

void NowPlayingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (drawing_.background) p.drawPixmap(0, 0, *drawing_.background);
    if (drawing_.jacket) {
        const QPixmap& j = *drawing_.jacket;
        // Positions are in logical pixels: a 680-pixel jacket at ratio 2 counts as 340, so with cx
        // = 720 its left edge is at 550.
        const QSize side = j.deviceIndependentSize().toSize();
        p.drawPixmap(drawing_.jacket_cx - side.width() / 2, drawing_.jacket_cy - side.height() / 2, j);
    }
    for (const JacketText& t : drawing_.texts) {
        QFont f("Meiryo UI", t.point_size);
        f.setBold(t.bold);
        p.setFont(f);
        p.setPen(QColor(QString::fromStdString(t.colour)));
        // A box far larger than any text, centred on the point: each line is
        // centred on x and the block on y.
        const QRect box(t.x - 4000, t.y - 2000, 8000, 4000);
        p.drawText(box, Qt::AlignCenter, QString::fromStdString(t.text));
    }
}

}  // namespace velmora
