// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "ui/palette.h"

namespace velmora {

// The cover_of callback is kept and called from paintEvent for each card being painted; it may be
// empty, and then the cards show text only. Auto-fill lays down the pane colour before each paint,
// so paintEvent draws just the items.
AlbumGridCanvas::AlbumGridCanvas(QWidget* parent, CoverOf cover_of)
    : QWidget(parent), cover_of_(std::move(cover_of)) {
    setObjectName("album_canvas");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(colours::PANE));
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

// The new layout goes in before the clamp, since clamp_top measures the scroll region of layout_.
// A shorter layout thus pulls the old offset back into range.
void AlbumGridCanvas::set_items(AlbumGridLayout layout) {
    layout_ = std::move(layout);
    clamp_top();
    update();
}

// A step of zero units applies the scroll limits to the present offset without moving it
// otherwise.
void AlbumGridCanvas::clamp_top() {
    top_ = scroll_top_by_units(top_, 0, height(), layout_.scroll_region.y2 - layout_.scroll_region.y1);
}

void AlbumGridCanvas::scroll_units(int units) {
    const int before = top_;
    top_ = scroll_top_by_units(top_, units, height(), layout_.scroll_region.y2 - layout_.scroll_region.y1);
    // At either end of the region the offset does not change, and no repaint is asked for.
    if (top_ != before) update();
}

void AlbumGridCanvas::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.translate(0, -top_);
    // The exposed rectangle in canvas coordinates, which the layout uses too: with top_ at 500,
    // widget rows 0 to 99 become 500 to 599.
    const QRect visible = e->rect().translated(0, top_);

    const QFont header_font("Meiryo UI", 16, QFont::Bold);
    p.setFont(header_font);
    p.setPen(QColor(colours::ACCENT));
    const int header_h = QFontMetrics(header_font).height();
    for (const GridHeader& h : layout_.headers) {
        // A header's y is the middle of its text, so the text reaches half of header_h each way;
        // testing with the full height leaves a margin.
        if (h.y + header_h < visible.top() || h.y - header_h > visible.bottom()) continue;
        p.drawText(QRect(h.x, h.y - header_h / 2, layout_.width, header_h), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(h.text));
    }

    // Cards are laid out top to bottom: skip straight to the first visible one.
    const auto& cards = layout_.cards;
    // The binary search needs the cards ordered by top. It finds the first card whose lower edge
    // is not above the exposed area, and the loop ends at the first card starting below it.
    auto first = std::lower_bound(cards.begin(), cards.end(), visible.top(),
                                  [](const GridCard& c, int y) { return c.top + GRID_CARD_HEIGHT < y; });
    const QFont name_font("Meiryo UI", 9, QFont::Bold);
    const QFont artist_font("Meiryo UI", 8);
    for (auto it = first; it != cards.end() && it->top <= visible.bottom(); ++it) {
        const QPixmap pm = cover_of_ ? cover_of_(it->album) : QPixmap();
        if (!pm.isNull()) {
            // Centred by its logical size: on a dense screen it has more pixels.
            const QSize side = pm.deviceIndependentSize().toSize();
            // A cover of 280 pixels at ratio 2 has a logical side of 140, so it is drawn 70 to the
            // left of and above the centre.
            p.drawPixmap(it->cover_cx - side.width() / 2, it->cover_cy - side.height() / 2, pm);
        }
        p.setFont(name_font);
        p.setPen(QColor(colours::TEXT));
        p.drawText(QRect(it->x, it->top + GRID_NAME_DY, 400, 40), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(it->shown_name()));
        p.setFont(artist_font);
        p.setPen(QColor(colours::TEXT_SECONDARY));
        p.drawText(QRect(it->x, it->top + GRID_ARTIST_DY, 400, 40), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(it->shown_artist()));
    }
}

void AlbumGridCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        emit left_pressed(e->position().toPoint());
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void AlbumGridCanvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A taller view can leave the old offset out of range, so it is clamped before resized() lets
    // listeners read view_top().
    clamp_top();
    emit resized();
}

}  // namespace velmora
