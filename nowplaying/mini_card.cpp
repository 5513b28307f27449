// SPDX-License-Identifier: GPL-3.0-or-later
#include "nowplaying/mini_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

#include "library/image_ops.h"
#include "nowplaying/now_playing_images.h"
#include "ui/background.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"

namespace velmora {

namespace {

// Text anchored at its left middle, as the card lays it out.
void draw_left_middle(QPainter& p, const QString& text, int x, int y) {
    // Centres on y from the font's height: with a height of 16 and y at 30, the box runs from 22
    // to 38. It is twice as wide as the card, so a long text runs on to the widget's edge.
    const QFontMetrics fm(p.font());
    const int top = y - fm.height() / 2;
    p.drawText(QRect(x, top, CARD_WIDTH * 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// The card's cover in device pixels.
RoundedSide card_side() {
    // Worked out anew on each call, so a change of screen density shows up as a different size in
    // on_song_cover.
    const qreal ratio = image_pixel_ratio();
    return {device_length(CARD_JACKET_SIZE, ratio), device_length(CARD_JACKET_RADIUS, ratio)};
}

// The card's rounded cover made from `bytes`; an unusable cover shows as missing.
std::optional<QImage> card_cover(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->empty()) return std::nullopt;
    // on_song_cover is noexcept and calls this, so an exception from decoding that got out would
    // end the program.
    try {
        const RoundedSide side = card_side();
        return image::make_rounded_cover(*bytes, side.side, side.radius);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

MiniCard::MiniCard(NowPlayingData& data, NowPlayingSwitch& full_view, QWidget* parent)
    : QWidget(parent),
      data_(data),
      full_view_(full_view),
      card_bg_photo_(QPixmap::fromImage(make_card_background(image_pixel_ratio()))) {
    setObjectName("now_playing_card");
    setFixedSize(CARD_WIDTH, CARD_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    set_background(this, colours::BOTTOM_BAR);
}

void MiniCard::update_now_playing_display(const std::string&, const NowPlayingInfo& song_info,
                                          const std::optional<std::string>& cover) {
    // Stored before the texts are updated, because that call may redraw the full view, which works
    // from the same shared data.
    data_.now_playing_raw_image_data = cover;
    show_photo(card_cover(cover));
    update_now_playing_texts(song_info);
}

void MiniCard::update_now_playing_texts(const NowPlayingInfo& song_info) {
    data_.current_playing_song_info = song_info;
    texts_ = card_texts(song_info);
    update();
    // The card's own update() only schedules a paint; the full view is redrawn directly, and only
    // while shown, after the shared song info has been replaced.
    if (full_view_.is_now_playing_view_active()) full_view_.redraw_big_jacket_canvas();
}

// The size asked for here is compared with a fresh card_side() when the cover arrives. If the
// density went from 1 to 2 in between, the two differ and the cover is made again from its bytes.
void MiniCard::want_cover(SongCoverWants& wants) const noexcept { wants.card = card_side(); }

void MiniCard::on_song_cover(const SongCover& cover) noexcept {
    data_.now_playing_raw_image_data = cover.bytes;
    // Made for another screen density: drawn again here.
    show_photo(cover.made_for.card == card_side() ? cover.card : card_cover(cover.bytes));
    // show_photo only swaps the cached picture and schedules no paint, so its callers must.
    update();
}

void MiniCard::show_photo(const std::optional<QImage>& rounded) {
    // Falls back to the missing state first, so the early return leaves the placeholder on and no
    // old cover behind. The flag and the cached picture always change together.
    cached_mini_photo_.reset();
    placeholder_visible_ = true;
    if (!rounded) return;
    // The image is in device pixels; its ratio makes Qt draw it at logical size, so 80 pixels at
    // ratio 2 cover 40 units.
    cached_mini_photo_ = QPixmap::fromImage(with_pixel_ratio(*rounded, image_pixel_ratio()));
    placeholder_visible_ = false;
}

void MiniCard::trigger_toggle_view() { full_view_.toggle_now_playing_view(); }

// Draws from cached state alone, back to front: background, placeholder, texts, then cover. No
// decoding happens here, so repaints stay cheap.
void MiniCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, card_bg_photo_);
    if (placeholder_visible_)
        p.fillRect(QRect(CARD_JACKET_X, CARD_JACKET_Y, CARD_JACKET_SIZE, CARD_JACKET_SIZE),
                   QColor(colours::PRESSED));

    p.setPen(QColor(colours::TEXT));
    p.setFont(QFont("Meiryo UI", 10, QFont::Bold));
    draw_left_middle(p, QString::fromStdString(texts_.title), CARD_TEXT_X, CARD_TITLE_Y);
    p.setPen(QColor(colours::TEXT_SECONDARY));
    p.setFont(QFont("Meiryo UI", 9));
    draw_left_middle(p, QString::fromStdString(texts_.artist), CARD_TEXT_X, CARD_ARTIST_Y);

    if (cached_mini_photo_) p.drawPixmap(CARD_JACKET_X, CARD_JACKET_Y, *cached_mini_photo_);
}

void MiniCard::mousePressEvent(QMouseEvent* e) {
    // The background covers the whole card, so every point of it counts.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        trigger_toggle_view();
        e->accept();
        return;
    }
    // Other buttons get QWidget's default handling, which ignores the press so that it can reach
    // the parent.
    QWidget::mousePressEvent(e);
}

}  // namespace velmora
