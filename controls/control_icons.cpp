// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/control_icons.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <array>
#include <cmath>

#include "library/image_ops.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"

namespace velmora {
namespace {

constexpr double PI = 3.14159265358979323846;

const QColor WHITE(255, 255, 255, 255);
const QColor GREY(130, 130, 130, 255);
const QColor SLASH(100, 100, 100, 255);
const QColor HOVER_SQUARE(colours::RAISED);
const QColor INNER_DISC(colours::BOTTOM_BAR);

QImage transparent_image(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Unsmoothed drawing where every shape replaces the pixels under it.
void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
}

QPen stroke_pen(const QColor& c, double width) {
    return QPen(c, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
}

// Paints the 360 ring segments in order. Segment k covers the clockwise
// angles k - 90 .. k - 88 (0 at 3 o'clock) between radii r_outer - width and
// r_outer: the stroke grows inward from its bounding circle. Every segment
// overlaps the next by a degree and is painted over the ones before, so a
// pixel at phi degrees clockwise from 12 o'clock ends up with segment
// floor(phi), except phi < 1, which the last segment (359) covers again.
// Resolving that per pixel gives the same image as 360 arc strokes at a
// fraction of their cost, which matters on the hover path.
void paint_ring_segments(QImage& img, double cx, double cy, double r_outer, double width, int alpha) {
    std::array<QRgb, 360> colours;
    for (int k = 0; k < 360; ++k) {
        const Rgb c = ring_segment_colour(k);
        colours[k] = qPremultiply(qRgba(c.r, c.g, c.b, alpha));
    }
    const double r_inner = std::max(0.0, r_outer - width);
    const double ro2 = r_outer * r_outer;
    const double ri2 = r_inner * r_inner;
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - r_outer)));
    const int y1 = std::min(img.height() - 1, static_cast<int>(std::ceil(cy + r_outer)));
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - r_outer)));
    const int x1 = std::min(img.width() - 1, static_cast<int>(std::ceil(cx + r_outer)));
    for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double dy = y + 0.5 - cy;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double d2 = dx * dx + dy * dy;
            if (d2 > ro2 || d2 < ri2) continue;
            double phi = std::atan2(dy, dx) * 180.0 / PI + 90.0;
            if (phi < 0) phi += 360.0;
            if (phi >= 360.0) phi -= 360.0;
            const int k = phi < 1.0 ? 359 : std::min(359, static_cast<int>(phi));
            row[x] = colours[k];
        }
    }
}

QImage reduce(const QImage& canvas, int w, int h) {
    return image::resize_lanczos(canvas, w, h).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

Rgb ring_segment_colour(int k) {
    struct Stop {
        double r, g, b;
    };
    constexpr Stop ORANGE{255, 106, 0}, PINK{255, 0, 127}, VIOLET{153, 0, 255};
    const double t = k / 360.0;
    Stop from, to;
    double u;
    if (t < 0.33) {
        u = t / 0.33;
        from = ORANGE, to = PINK;
    } else if (t < 0.66) {
        u = (t - 0.33) / 0.33;
        from = PINK, to = VIOLET;
    } else {
        u = (t - 0.66) / 0.34;
        from = VIOLET, to = ORANGE;
    }
    // Truncation, not rounding: k = 1 gives red 254, which is the look we keep.
    auto mix = [u](double a, double b) { return static_cast<int>(a * (1 - u) + b * u); };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

void draw_rounded_triangle_path(QPainter& draw, QPointF p1, QPointF p2, QPointF p3, double radius,
                                QColor fill) {
    draw.save();
    const QPointF tri[3] = {p1, p2, p3};
    draw.setPen(Qt::NoPen);
    draw.setBrush(fill);
    draw.drawPolygon(tri, 3);
    // An open line that starts and ends at p1: rounded joints at p2 and p3,
    // plain ends at p1.
    const QPointF line[4] = {p1, p2, p3, p1};
    draw.setPen(stroke_pen(fill, std::trunc(radius * 2)));
    draw.setBrush(Qt::NoBrush);
    draw.drawPolyline(line, 4);
    draw.restore();
}

// The rounded square behind a hovered button, over the whole w x h drawing.
static void paint_hover_square(QPainter& p, int w, int h, int radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(HOVER_SQUARE);
    p.drawRoundedRect(QRectF(0, 0, w, h), radius * ICON_SCALE, radius * ICON_SCALE);
}

QImage render_play_button_canvas(int size, bool is_playing, bool is_hover) {
    const int s = size * ICON_SCALE;
    const double c = s / 2.0;
    const double r_outer = (size / 2.0 - 4) * ICON_SCALE;
    const double r_inner = (size / 2.0 - 4 - 4 + 1) * ICON_SCALE;
    QImage img = transparent_image(s, s);
    {
        // The hover square sits alone on a transparent image, so compositing
        // its layer and drawing it directly give the same pixels.
        QPainter p(&img);
        prepare(p);
        if (is_hover) paint_hover_square(p, s, s, 12);
    }
    QImage glow = transparent_image(s, s);
    paint_ring_segments(glow, c, c, r_outer, 6 * ICON_SCALE, 200);
    glow = image::gaussian_blur(glow, 6.0 * ICON_SCALE);
    {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(0, 0, glow);
    }
    paint_ring_segments(img, c, c, r_outer, 4 * ICON_SCALE, 255);

    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(is_hover ? HOVER_SQUARE : INNER_DISC);
    if (r_inner > 0) p.drawEllipse(QPointF(c, c), r_inner, r_inner);
    auto at = [c](double x, double y) { return QPointF(c + x * ICON_SCALE, c + y * ICON_SCALE); };
    if (is_playing) {
        p.setBrush(WHITE);
        for (double left : {-6.5, 2.0})
            p.drawRoundedRect(QRectF(at(left, -9), at(left + 4.5, 9)), 2.2 * ICON_SCALE, 2.2 * ICON_SCALE);
    } else {
        draw_rounded_triangle_path(p, at(-2.5, -8), at(-2.5, 8), at(8.5, 0), 1.8 * ICON_SCALE, WHITE);
    }
    p.end();
    return img;
}

QImage generate_play_button_image(int size, bool is_playing, bool is_hover, qreal pixel_ratio) {
    const int side = device_length(size, pixel_ratio);
    return with_pixel_ratio(reduce(render_play_button_canvas(size, is_playing, is_hover), side, side),
                            pixel_ratio);
}

QImage render_control_icon_canvas(const std::string& icon_type, bool active, bool is_hover, int width,
                                  int height, RepeatMode repeat_mode) {
    const int w = width * ICON_SCALE;
    const int h = height * ICON_SCALE;
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    auto at = [cx, cy](double x, double y) { return QPointF(cx + x * ICON_SCALE, cy + y * ICON_SCALE); };
    QImage img = transparent_image(w, h);
    QPainter p(&img);
    prepare(p);
    if (is_hover) paint_hover_square(p, w, h, 8);
    const QColor glyph = active ? WHITE : GREY;

    auto bar = [&](double x0, double x1) {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        p.drawRoundedRect(QRectF(at(x0, -6), at(x1, 6)), 1.5 * ICON_SCALE, 1.5 * ICON_SCALE);
    };
    auto polyline = [&](std::initializer_list<QPointF> pts) {
        p.setPen(stroke_pen(glyph, 2 * ICON_SCALE));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(pts.begin(), static_cast<int>(pts.size()));
    };
    auto slash = [&] {
        const QPointF a = at(-8, 7.5), b = at(8, -7.5);
        p.setPen(stroke_pen(SLASH, 2 * ICON_SCALE));
        p.drawLine(a, b);
        // Round ends: a disc of the line's width on each end.
        p.setPen(Qt::NoPen);
        p.setBrush(SLASH);
        p.drawEllipse(a, ICON_SCALE, ICON_SCALE);
        p.drawEllipse(b, ICON_SCALE, ICON_SCALE);
    };

    if (icon_type == "prev") {
        bar(-9.5, -7.0);
        draw_rounded_triangle_path(p, at(5.5, -5.5), at(5.5, 5.5), at(-4.5, 0), 1.2 * ICON_SCALE, glyph);
    } else if (icon_type == "next") {
        draw_rounded_triangle_path(p, at(-5.5, -5.5), at(-5.5, 5.5), at(4.5, 0), 1.2 * ICON_SCALE, glyph);
        bar(7.0, 9.5);
    } else if (icon_type == "shuffle") {
        polyline({at(-8, -4.5), at(-2, -4.5), at(2, 4.5), at(8, 4.5)});
        polyline({at(-8, 4.5), at(-2, 4.5), at(2, -4.5), at(8, -4.5)});
        draw_rounded_triangle_path(p, at(4.5, -7.5), at(8.5, -4.5), at(4.5, -1.5), 1.0 * ICON_SCALE, glyph);
        draw_rounded_triangle_path(p, at(4.5, 1.5), at(8.5, 4.5), at(4.5, 7.5), 1.0 * ICON_SCALE, glyph);
        if (!active) slash();
    } else if (icon_type == "repeat") {
        // The stroke lies inside the bounding ellipse: its path runs half a
        // width inside it. Qt counts angles counter-clockwise, hence the signs.
        const double half = ICON_SCALE;  // half of the 2-pixel stroke, scaled
        const QRectF bound(at(-7, -5.5), at(7, 5.5));
        p.setPen(stroke_pen(glyph, 2 * ICON_SCALE));
        p.setBrush(Qt::NoBrush);
        p.drawArc(bound.adjusted(half, half, -half, -half), -30 * 16, -300 * 16);
        draw_rounded_triangle_path(p, at(4.0, -8.5), at(8.0, -5.5), at(4.0, -2.5), 1.0 * ICON_SCALE, glyph);
        if (active && repeat_mode == RepeatMode::ONE) {
            // The default family, bold and large enough to read once reduced.
            QFont font = QGuiApplication::font();
            font.setPixelSize(8 * ICON_SCALE);
            font.setBold(true);
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            p.setPen(glyph);
            p.drawText(QRectF(at(-2.5, -5.5), QSizeF(w, h)), Qt::AlignLeft | Qt::AlignTop, "1");
        } else if (!active) {
            slash();
        }
    }
    p.end();
    return img;
}

QImage generate_control_icon(const std::string& icon_type, bool active, bool is_hover, int width, int height,
                             RepeatMode repeat_mode, qreal pixel_ratio) {
    return with_pixel_ratio(
        reduce(render_control_icon_canvas(icon_type, active, is_hover, width, height, repeat_mode),
               device_length(width, pixel_ratio), device_length(height, pixel_ratio)),
        pixel_ratio);
}

}  // namespace velmora
