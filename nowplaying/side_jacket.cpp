// SPDX-License-Identifier: GPL-3.0-or-later
#include "nowplaying/side_jacket.h"

#include <QLabel>
#include <QVBoxLayout>

#include "library/image_ops.h"
#include "nowplaying/now_playing_layout.h"
#include "ui/background.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"

namespace velmora {

SideJacket::SideJacket(NowPlayingData& data, QWidget* left_pane) : QWidget(left_pane), data_(data) {
    setObjectName("jacket_container");
    set_background(this, colours::PANE);

    if (left_pane) {
        auto* pane_lay = qobject_cast<QBoxLayout*>(left_pane->layout());
        if (!pane_lay && !left_pane->layout()) pane_lay = new QVBoxLayout(left_pane);
        if (pane_lay) {
            pane_lay->setContentsMargins(10, 10, 10, 10);
            pane_lay->addWidget(this, 1);
        }
    }

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    label_ = new QLabel(this);
    label_->setObjectName("jacket_label");
    label_->setAlignment(Qt::AlignCenter);
    // The label must not ask for the size of its image: the pane decides
    // the size and the image follows it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label_->setMinimumSize(0, 0);
    lay->addWidget(label_);
    show_placeholder();
}

std::optional<RoundedSide> SideJacket::rounded_side() const {
    const auto side = left_jacket_side(width(), height());
    if (!side) return std::nullopt;
    const qreal ratio = image_pixel_ratio();
    return RoundedSide{device_length(*side, ratio), device_length(LEFT_JACKET_RADIUS, ratio)};
}

void SideJacket::want_cover(SongCoverWants& wants) const noexcept { wants.jacket = rounded_side(); }

void SideJacket::on_song_started(const SongStart&) noexcept {
    awaiting_cover_ = true;
    chosen_while_awaiting_ = false;
    redrawn_while_awaiting_ = false;
}

void SideJacket::show_preview(std::optional<std::string> cover) {
    data_.preview_raw_image_data = std::move(cover);
    if (awaiting_cover_) chosen_while_awaiting_ = true;
    redraw_left_jacket();
}

void SideJacket::on_song_cover(const SongCover& cover) noexcept {
    // As if it had come with its start: a row chosen since then was chosen
    // after it, and a redraw since then came after the card took the cover.
    if (!chosen_while_awaiting_) data_.preview_raw_image_data = cover.bytes;
    const bool redrawn = redrawn_while_awaiting_;
    awaiting_cover_ = false;
    const auto& playing = redrawn ? cover.bytes : data_.now_playing_raw_image_data;
    draw(data_.preview_raw_image_data ? data_.preview_raw_image_data : playing, &cover);
}

QString SideJacket::label_text() const { return label_->text(); }

void SideJacket::set_label_style(const QString& sheet) {
    // Re-polishing on every step of a sash drag is wasted work.
    if (label_->styleSheet() != sheet) label_->setStyleSheet(sheet);
}

void SideJacket::show_placeholder() {
    current_left_jacket_photo_.reset();
    label_->setPixmap(QPixmap());
    label_->setText(QString::fromUtf8(LEFT_JACKET_PLACEHOLDER));
    static const QString placeholder = QString("QLabel#jacket_label { background: %1; color: %2; }")
                                           .arg(colours::WINDOW, colours::TEXT_SECONDARY);
    set_label_style(placeholder);
}

void SideJacket::show_cover(const QImage& rounded) {
    current_left_jacket_photo_ = QPixmap::fromImage(with_pixel_ratio(rounded, image_pixel_ratio()));
    label_->setText(QString());
    label_->setPixmap(*current_left_jacket_photo_);
    static const QString cover = QString("QLabel#jacket_label { background: %1; }").arg(colours::PANE);
    set_label_style(cover);
}

void SideJacket::redraw_left_jacket() {
    if (awaiting_cover_ && rounded_side()) redrawn_while_awaiting_ = true;
    draw(choose_left_jacket_bytes(data_), nullptr);
}

void SideJacket::draw(const std::optional<std::string>& bytes, const SongCover* came) {
    const auto side = rounded_side();
    if (!side) return;
    if (bytes && !bytes->empty()) {
        // Made off this thread for this size and these bytes: shown as it came.
        if (came && came->made_for.jacket == side && came->bytes == bytes)
            return came->jacket ? show_cover(*came->jacket) : show_placeholder();
        try {
            if (auto img = image::make_rounded_cover(*bytes, side->side, side->radius))
                return show_cover(*img);
        } catch (const std::exception&) {
            // Falls through to the placeholder.
        }
    }
    show_placeholder();
}

void SideJacket::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    redraw_left_jacket();
}

}  // namespace velmora
