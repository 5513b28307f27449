// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/seek_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/control_accessibility.h"
#include "ui/background.h"
#include "ui/palette.h"

namespace velmora {
namespace {

QColor qcolour(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

// Brings a ratio into 0 to 1. The negated test matters because every comparison with NaN is false,
// so `r <= 0.0` would let NaN through to the integer cast of the knob position.
double clamp_ratio(double r) {
    if (!(r > 0.0)) return 0.0;  // also catches NaN
    return std::min(r, 1.0);
}

}  // namespace

// Lines run horizontally along pixel rows: their centre sits half a pixel
// down so that a width-3 line covers exactly three rows, unblurred.
void paint_line(QPainter& p, const CanvasLine& line) {
    QPen pen(qcolour(line.colour), line.width, Qt::SolidLine, line.round_caps ? Qt::RoundCap : Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(line.x1, line.y1 + 0.5), QPointF(line.x2, line.y2 + 0.5));
}

// The same half-pixel shift as in paint_line keeps the knob centred on the track.
void paint_circle(QPainter& p, const CanvasCircle& circle) {
    p.setPen(Qt::NoPen);
    p.setBrush(qcolour(circle.colour));
    p.drawEllipse(QPointF(circle.cx, circle.cy + 0.5), circle.radius, circle.radius);
}

std::string format_time(double seconds) {
    // NaN, infinite and negative times all become 0. The finite check must come before the cast,
    // since converting NaN or infinity to an integer is undefined.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char buf[48];
    // Minutes do not roll over into hours: 3725.9 s is cut to 3725 and gives "62:05".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", whole / 60, whole % 60);
    return buf;
}

// Computes the whole layout without painting. With w = 510 the bar is 400 px wide, from x = 55 to
// 455; position 30 of 120 gives ratio 0.25 and the knob at 55 + 100 = 155.
SeekBarItems seek_bar_items(int w, int h, double position, double length) {
    SeekBarItems out;
    if (w <= 10 || h <= 10) return out;
    out.drawn = true;
    const int cy = h / 2;
    out.position_text = {format_time(position), 25, cy, colours::TEXT_SECONDARY};
    out.length_text = {format_time(length), w - 25, cy, colours::TEXT_SECONDARY};
    const int bar_width = w - 2 * SEEK_BAR_INSET;
    // At a width of 110 or less the two insets use up all the room, so only the times are set.
    if (bar_width <= 0) return out;
    out.has_bar = true;
    // A zero length skips the division and leaves the knob at the left end.
    const double ratio = clamp_ratio(length > 0 ? position / length : 0.0);
    out.knob_x = SEEK_BAR_INSET + static_cast<int>(bar_width * ratio);
    out.track = {SEEK_BAR_INSET, cy, SEEK_BAR_INSET + bar_width, cy, colours::TRACK, 3, false};
    // With the knob at the left end there is no progress line at all, rather than one of zero
    // length.
    if (out.knob_x > SEEK_BAR_INSET)
        out.progress = CanvasLine{SEEK_BAR_INSET, cy, out.knob_x, cy, colours::ACCENT, 3, false};
    out.knob_outer = {out.knob_x, cy, 7, "#444444"};
    out.knob_inner = {out.knob_x, cy, 4, colours::ACCENT};
    return out;
}

// The reverse of the knob placement in seek_bar_items: on a 510 px canvas with length 120, x = 155
// gives 100 / 400 * 120 = 30 s. An x of 20 is clamped to 55 and gives 0 s.
std::optional<double> seek_position_from_x(int canvas_width, double length, int x) {
    const int bar_width = canvas_width - 2 * SEEK_BAR_INSET;
    // A positive bar width also keeps the bounds of the clamp below in order, which std::clamp
    // requires.
    if (bar_width <= 0 || !(length > 0)) return std::nullopt;
    x = std::clamp(x, SEEK_BAR_INSET, canvas_width - SEEK_BAR_INSET);
    // The cast forces a floating-point division; in integers, any point short of the right end
    // would give 0.
    return static_cast<double>(x - SEEK_BAR_INSET) / bar_width * length;
}

void SeekControl::show_playback(double position, double length, bool has_file) {
    position_ = position;
    length_ = length;
    has_file_ = has_file;
}

void SeekControl::set_seeking(bool on) {
    is_seeking_ = on;
    playback_.set_seeking(on);
}

// When x yields no position, position_ stays as it was and the engine is told nothing.
bool SeekControl::update_seek_from_mouse(int x, int canvas_width) {
    const auto pos = seek_position_from_x(canvas_width, length_, x);
    if (!pos) return false;
    position_ = *pos;
    playback_.set_seek_position(position_);
    return true;
}

// Seeking starts even if no position can be worked out; the result only says whether to redraw.
bool SeekControl::on_canvas_seek_start(int x, int canvas_width) {
    set_seeking(true);
    return update_seek_from_mouse(x, canvas_width);
}

// Without a press before it, a move changes nothing, because is_seeking_ is tested first.
bool SeekControl::on_canvas_seek_drag(int x, int canvas_width) {
    return is_seeking_ && update_seek_from_mouse(x, canvas_width);
}

bool SeekControl::on_canvas_seek_end(int x, int canvas_width) {
    // With nothing to seek in, the release still has to end the seek begun by the press.
    if (!has_file_ || length_ == 0) {
        set_seeking(false);
        return false;
    }
    // This comes before seek_to so that the song restarts at the release point, not at the last
    // drag point.
    const bool moved = update_seek_from_mouse(x, canvas_width);
    playback_.seek_to(position_);
    // The seek ends even when the restart failed.
    set_seeking(false);
    return moved;
}

bool SeekControl::seek_to(double seconds) {
    if (!has_file_ || length_ <= 0) return false;
    // A step back from 3 s asks for -2 and lands on 0. The length check above keeps the clamp
    // bounds valid.
    position_ = std::clamp(seconds, 0.0, length_);
    playback_.set_seek_position(position_);
    playback_.seek_to(position_);
    return true;
}

QString SeekCanvas::accessible_value_text() const {
    return QString::fromStdString(format_time(control_.position() + 0.0));
}

SeekCanvas::SeekCanvas(PlaybackCommands& playback, QWidget* parent) : QWidget(parent), control_(playback) {
    setObjectName("seek_canvas");
    setFixedHeight(20);
    // Tab reaches it; a click does not take the focus from the list.
    setFocusPolicy(Qt::TabFocus);
    // The interfaces first: a screen reader asks for one as soon as the name is set.
    install_control_accessibility();
    setAccessibleName(QString::fromUtf8(SEEK_ACCESSIBLE_NAME));
    set_background(this, colours::BOTTOM_BAR);
}

// Only an accepted seek redraws and notifies accessibility clients; the updates through
// show_playback just redraw.
bool SeekCanvas::seek_to(double seconds) {
    if (!control_.seek_to(seconds)) return false;
    draw_seek_bar();
    notify_value_changed(this, control_.position());
    return true;
}

// control_ stores the new position at once, so quick presses add up (12, 17, 22) without waiting
// for a position event. Other keys go to QWidget, which ignores them so that the parent can handle
// them.
void SeekCanvas::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            seek_to(control_.position() - SEEK_KEY_STEP_S);
            return;
        case Qt::Key_Right:
        case Qt::Key_Up:
            seek_to(control_.position() + SEEK_KEY_STEP_S);
            return;
        case Qt::Key_Home:
            seek_to(0);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void SeekCanvas::focusInEvent(QFocusEvent* e) {
    keyboard_focus_ = keyboard_focus_after(e->reason(), keyboard_focus_, tab_key_being_handled());
    update();
    QWidget::focusInEvent(e);
}

// keyboard_focus_ is left as it is, since focusInEvent passes the old value on. The outline still
// goes, because shows_keyboard_focus also needs hasFocus().
void SeekCanvas::focusOutEvent(QFocusEvent* e) {
    update();
    QWidget::focusOutEvent(e);
}

void SeekCanvas::show_playback(double position, double length, bool has_file) {
    control_.show_playback(position, length, has_file);
    draw_seek_bar();
}

void SeekCanvas::paintEvent(QPaintEvent*) {
    const SeekBarItems items = seek_bar_items(width(), height(), control_.position(), control_.length());
    if (!items.drawn) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font("Consolas");
    font.setPointSize(9);
    font.setStyleHint(QFont::Monospace);
    p.setFont(font);
    for (const CanvasText* t : {&items.position_text, &items.length_text}) {
        p.setPen(qcolour(t->colour));
        // The box is 100 by 40 around (cx, cy), so centring in it centres the text on that point.
        p.drawText(QRectF(t->cx - 50, t->cy - 20, 100, 40), Qt::AlignCenter, QString::fromStdString(t->text));
    }
    if (shows_keyboard_focus()) paint_focus_ring(p, rect());
    if (!items.has_bar) return;
    // Later items cover earlier ones: progress over track, then the knob's outer disc, then its
    // inner one.
    paint_line(p, items.track);
    if (items.progress) paint_line(p, *items.progress);
    paint_circle(p, items.knob_outer);
    paint_circle(p, items.knob_inner);
}

void SeekCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (control_.on_canvas_seek_start(static_cast<int>(std::floor(e->position().x())), width()))
        draw_seek_bar();
}

void SeekCanvas::mouseMoveEvent(QMouseEvent* e) {
    // A move event has no button of its own, so the held buttons are tested. While the button is
    // down, x can lie outside the canvas; seek_position_from_x clamps it.
    if (!(e->buttons() & Qt::LeftButton)) return;
    if (control_.on_canvas_seek_drag(static_cast<int>(std::floor(e->position().x())), width()))
        draw_seek_bar();
}

void SeekCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (control_.on_canvas_seek_end(static_cast<int>(std::floor(e->position().x())), width()))
        draw_seek_bar();
}

SeekBarFrame::SeekBarFrame(PlaybackCommands& playback, QWidget* parent) : QWidget(parent) {
    setObjectName("seek_bar_frame");
    set_background(this, colours::BOTTOM_BAR);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(15, 8, 15, 0);
    lay->setSpacing(0);
    // The frame is the canvas's parent and deletes it, so canvas_ is a plain pointer.
    canvas_ = new SeekCanvas(playback, this);
    lay->addWidget(canvas_);
}

}  // namespace velmora
