// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scrollable canvas of the album grid: paints one AlbumGridLayout with
// the covers chosen for it, scrolled by a vertical offset, without scroll
// bars. Presses and size changes are its signals.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <vector>

#include "views/album_grid_layout.h"

namespace velmora {

class AlbumGridCanvas : public QWidget {
    Q_OBJECT
public:
    // What a card of an album shows; asked only for cards being painted.
    using CoverOf = std::function<QPixmap(std::string_view album)>;
    AlbumGridCanvas(QWidget* parent, CoverOf cover_of);

    // Replaces every item. The view stays where it was, kept inside the new
    // scroll region.
    void set_items(AlbumGridLayout layout);
    const AlbumGridLayout& layout() const { return layout_; }

    // Canvas coordinates of the view's top edge.
    int view_top() const { return top_; }
    void scroll_units(int units);
    QPoint to_canvas(const QPoint& widget_pos) const { return {widget_pos.x(), widget_pos.y() + top_}; }

signals:
    // A left press, in the canvas widget's coordinates.
    void left_pressed(const QPoint& pos);
    void resized();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void clamp_top();

    CoverOf cover_of_;
    AlbumGridLayout layout_;
    int top_ = 0;
};

}  // namespace velmora
