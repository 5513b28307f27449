// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/volume_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "controls/control_accessibility.h"
#include "ui/background.h"
#include "ui/palette.h"

namespace velmora {

// Maps a volume to pixels along the track, which is 112 wide (116 - 4). At 50 the fill ends at 4 +
// 56 = 60; a stored 150 is cut to ratio 1 and ends at 116.
VolumeBarItems volume_bar_items(double volume) {
    double ratio = volume / 100.0;
    // The negated test also catches NaN, which `ratio <= 0.0` would let through to the cast to
    // int, where the conversion is undefined.
    if (!(ratio > 0.0)) ratio = 0.0;  // NaN too
    ratio = std::min(ratio, 1.0);
    VolumeBarItems out;
    out.fill_x = VOL_BAR_LEFT + static_cast<int>((VOL_BAR_RIGHT - VOL_BAR_LEFT) * ratio);
    out.track = {VOL_BAR_LEFT, VOL_BAR_Y, VOL_BAR_RIGHT, VOL_BAR_Y, colours::TRACK, vol_bar_thick, true};
    // Decided in pixels, not by the volume: at 0.5 the fill is 112 * 0.005 = 0.56, truncated to 0,
    // so there is no level line although the volume is above zero.
    if (out.fill_x > VOL_BAR_LEFT)
        out.level =
            CanvasLine{VOL_BAR_LEFT, VOL_BAR_Y, out.fill_x, VOL_BAR_Y, colours::ACCENT, vol_bar_thick, true};
    return out;
}

// Clamping first lets a pointer beyond either end choose exactly 0 or 100. The result is
// truncated, so this is not an exact inverse of volume_bar_items: volume 55 fills to x 65, and x
// 65 gives 61 / 112 * 100 = 54.
int volume_from_x(int x) {
    x = std::clamp(x, VOL_BAR_LEFT, VOL_BAR_RIGHT);
    return static_cast<int>(static_cast<double>(x - VOL_BAR_LEFT) / (VOL_BAR_RIGHT - VOL_BAR_LEFT) * 100);
}

VolumeIconItems volume_icon_items() {
    VolumeIconItems out;
    // All points are absolute pixels in the 24 x 20 icon canvas. Each arc starts at -60 degrees
    // and runs 120, so it ends at +60 and bulges to the right of the speaker; both boxes are
    // centred on y 10.
    out.speaker = {{2, 7}, {6, 7}, {11, 3}, {11, 17}, {6, 13}, {2, 13}};
    out.arcs = {{10, 6, 16, 14, -60, 120}, {12, 3, 21, 17, -60, 120}};
    out.colour = colours::TEXT;
    out.line_width = 2;
    return out;
}

// Only sends the volume. The caller must ask for the redraw afterwards, and painting then reads
// the value back from the playback state.
int VolumeControl::update_vol_from_mouse(int x) {
    const int v = volume_from_x(x);
    // A volume the mixer refuses still shows (the engine keeps it); nothing
    // is saved for this step.
    playback_.set_volume(v);
    return v;
}

int VolumeControl::set_volume_from_user(int percent) {
    // Callers may overshoot: a key step down from 3 arrives as -2 and is sent as 0, a step up from
    // 98 arrives as 103 and is sent as 100.
    const int v = std::clamp(percent, 0, 100);
    playback_.set_volume(v);
    return v;
}

// The stored volume can exceed 100, while accessible_maximum() is 100; the clamp keeps the
// reported value within that range.
double VolumeCanvas::accessible_value() const { return std::clamp(control_.volume(), 0.0, 100.0); }

QString VolumeCanvas::accessible_value_text() const { return QString::number(accessible_value()) + "%"; }

void VolumeCanvas::set_accessible_value(double percent) {
    set_volume_from_user(static_cast<int>(std::lround(percent)));
}

VolumeCanvas::VolumeCanvas(PlaybackCommands& playback, const PlaybackState& state, QWidget* parent)
    : QWidget(parent), control_(playback, state) {
    setObjectName("vol_canvas");
    // The bar's coordinates are fixed pixels, from x 4 to 116 at y 10, and do not follow the
    // widget's size, so the size has to stay fixed with them.
    setFixedSize(vol_canvas_width, vol_canvas_height);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click does not take the focus from the list.
    setFocusPolicy(Qt::TabFocus);
    // The interfaces first: a screen reader asks for one as soon as the name is set.
    install_control_accessibility();
    setAccessibleName(QString::fromUtf8(VOLUME_ACCESSIBLE_NAME));
    set_background(this, colours::BOTTOM_BAR);
}

// The order matters: the volume is sent first, so that the value reported to the screen reader is
// the one read back from the playback state and not the unclamped argument.
void VolumeCanvas::set_volume_from_user(int percent) {
    control_.set_volume_from_user(percent);
    draw_volume_bar();
    notify_value_changed(this, control_.volume());
}

void VolumeCanvas::keyPressEvent(QKeyEvent* e) {
    // From the shown value: a stored volume above 100 steps down from 100.
    const int now = static_cast<int>(std::clamp(control_.volume(), 0.0, 100.0));
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            set_volume_from_user(now - VOLUME_KEY_STEP);
            return;
        case Qt::Key_Right:
        case Qt::Key_Up:
            set_volume_from_user(now + VOLUME_KEY_STEP);
            return;
        case Qt::Key_Home:
            set_volume_from_user(0);
            return;
        case Qt::Key_End:
            set_volume_from_user(100);
            return;
        default:
            // The base class ignores keys it does not handle, which lets them travel on to the
            // parent widget; the handled keys return before this and stop here.
            QWidget::keyPressEvent(e);
    }
}

void VolumeCanvas::focusInEvent(QFocusEvent* e) {
    // The previous flag goes into the decision along with the focus reason, so the flag must
    // survive a loss of focus.
    keyboard_focus_ = keyboard_focus_after(e->reason(), keyboard_focus_, tab_key_being_handled());
    update();
    QWidget::focusInEvent(e);
}

void VolumeCanvas::focusOutEvent(QFocusEvent* e) {
    // keyboard_focus_ is left as it is. The ring still disappears, because shows_keyboard_focus()
    // also requires hasFocus().
    update();
    QWidget::focusOutEvent(e);
}

void VolumeCanvas::paintEvent(QPaintEvent*) {
    // The volume is read at paint time, so several update() calls merged into one paint show the
    // newest value. The level is painted after the track because it lies on top of it.
    const VolumeBarItems items = volume_bar_items(control_.volume());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (shows_keyboard_focus()) paint_focus_ring(p, rect());
    paint_line(p, items.track);
    if (items.level) paint_line(p, *items.level);
}

void VolumeCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    control_.update_vol_from_mouse(static_cast<int>(std::floor(e->position().x())));
    draw_volume_bar();
}

void VolumeCanvas::mouseMoveEvent(QMouseEvent* e) {
    // A move event carries no single button, so the held buttons are tested. During a drag Qt
    // keeps sending moves from outside the widget; x 150, for example, is clamped to 100 percent.
    if (!(e->buttons() & Qt::LeftButton)) return;
    control_.update_vol_from_mouse(static_cast<int>(std::floor(e->position().x())));
    draw_volume_bar();
}

VolumeIconCanvas::VolumeIconCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("vol_icon_canvas");
    setFixedSize(24, 20);
    setFocusPolicy(Qt::NoFocus);
    set_background(this, colours::BOTTOM_BAR);
}

void VolumeIconCanvas::paintEvent(QPaintEvent*) {
    const VolumeIconItems icon = volume_icon_items();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(QString::fromStdString(icon.colour)), icon.line_width, Qt::SolidLine, Qt::FlatCap,
                  Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    QPolygon speaker;
    for (auto [x, y] : icon.speaker) speaker << QPoint(x, y);
    p.drawPolygon(speaker);
    for (const CanvasArc& a : icon.arcs) {
        // QPainter wants a width and height instead of a second corner, and angles in sixteenths
        // of a degree: the inner arc becomes a 6 x 8 box with start -960 and span 1920.
        p.drawArc(QRectF(a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0), static_cast<int>(a.start * 16),
                  static_cast<int>(a.extent * 16));
    }
}

VolumeFrame::VolumeFrame(PlaybackCommands& playback, const PlaybackState& state, QWidget* parent)
    : QWidget(parent) {
    setObjectName("vol_frame");
    set_background(this, colours::BOTTOM_BAR);
    setMinimumHeight(vol_canvas_height + 60);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    // Both children belong to this widget through Qt's parent link; the members are plain pointers
    // to them. on_volume_changed uses canvas_ unchecked, which holds because it is set here for
    // the frame's lifetime.
    icon_ = new VolumeIconCanvas(this);
    canvas_ = new VolumeCanvas(playback, state, this);
    lay->addWidget(icon_, 0, Qt::AlignVCenter);
    lay->addWidget(canvas_, 0, Qt::AlignVCenter);
}

}  // namespace velmora
