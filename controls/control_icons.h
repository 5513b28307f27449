// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Transport icons, drawn at run time. Each is painted without smoothing at
// three times its display size and reduced with Lanczos, which is where the
// smooth edges come from. Geometry is given in final-icon pixels relative to
// the icon's centre (x right, y down) and multiplied by ICON_SCALE here.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <string>

#include "playback/playback_state.h"

class QPainter;

namespace velmora {

inline constexpr int ICON_SCALE = 3;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// Colour of ring segment k (0..359): orange -> pink -> violet -> orange, each
// channel computed in double precision and truncated toward zero.
Rgb ring_segment_colour(int k);

// Fills the triangle, then strokes p1-p2-p3-p1 with width trunc(2 * radius),
// round joins and flat ends. Points and radius in drawing-image pixels.
void draw_rounded_triangle_path(QPainter& draw, QPointF p1, QPointF p2, QPointF p3, double radius = 3.0,
                                QColor fill = QColor(255, 255, 255, 255));

// The unreduced (3 * size square) drawing of the play/pause button.
QImage render_play_button_canvas(int size, bool is_playing, bool is_hover);
// The play/pause disc: size x size, ARGB32. At a pixel ratio above 1 the
// drawing is reduced to size times the ratio instead, with the ratio recorded
// in the image, so that it shows size x size on a denser screen. The drawing
// is made at three times the size, so up to a ratio of 3 it is still reduced.
QImage generate_play_button_image(int size = 56, bool is_playing = false, bool is_hover = false,
                                  qreal pixel_ratio = 1.0);

// The unreduced (3 * width by 3 * height) drawing of a glyph icon.
QImage render_control_icon_canvas(const std::string& icon_type, bool active, bool is_hover, int width,
                                  int height, RepeatMode repeat_mode);
// "prev", "next", "shuffle" or "repeat"; any other type gives the background
// alone. RepeatMode::ONE adds the "1" mark to an active repeat icon.
// The pixel ratio as for the play/pause disc.
QImage generate_control_icon(const std::string& icon_type, bool active = true, bool is_hover = false,
                             int width = 36, int height = 36, RepeatMode repeat_mode = RepeatMode::OFF,
                             qreal pixel_ratio = 1.0);

}  // namespace velmora
