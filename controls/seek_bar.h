// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seek strip along the top of the bottom bar: position and length times,
// the track, the orange progress and the knob. Pressing and dragging move the
// knob; the release restarts the song at the chosen second.
//
// Wiring for the composer:
//   - Put a SeekBarFrame (seek_bar_frame) first in the bottom bar's seek slot
//     and subscribe it to the engine: every position event repaints it.
//   - It sends PlaybackCommands: set_seeking(true) on the press and false on
//     the release; set_seek_position while the pointer moves the knob;
//     seek_to on the release, before set_seeking(false).
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "controls/control_accessibility.h"
#include "playback/playback_commands.h"
#include "playback/playback_events.h"

class QPainter;

namespace velmora {

// Plain drawing items, in canvas pixels; colours as "#rrggbb".
struct CanvasLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string colour;
    int width = 1;
    bool round_caps = false;
    bool operator==(const CanvasLine&) const = default;
};
struct CanvasCircle {
    int cx = 0, cy = 0, radius = 0;
    std::string colour;
    bool operator==(const CanvasCircle&) const = default;
};
// A text centred on (cx, cy).
struct CanvasText {
    std::string text;
    int cx = 0, cy = 0;
    std::string colour;
    bool operator==(const CanvasText&) const = default;
};

void paint_line(QPainter& p, const CanvasLine& line);
void paint_circle(QPainter& p, const CanvasCircle& circle);

// Whole seconds (truncated) as MM:SS with at least two digits each.
std::string format_time(double seconds);

inline constexpr int SEEK_BAR_INSET = 55;

struct SeekBarItems {
    bool drawn = false;  // false: the canvas is not laid out yet
    CanvasText position_text, length_text;
    bool has_bar = false;  // false: too narrow, only the two times
    CanvasLine track;
    std::optional<CanvasLine> progress;
    int knob_x = SEEK_BAR_INSET;
    CanvasCircle knob_outer, knob_inner;
};

// Everything draw_seek_bar shows on a w x h canvas.
SeekBarItems seek_bar_items(int w, int h, double position, double length);

// The position a pointer at x chooses on a canvas this wide, or no value when
// the strip cannot seek (too narrow, or no length).
std::optional<double> seek_position_from_x(int canvas_width, double length, int x);

// The strip's values and its press / drag / release handling.
class SeekControl {
public:
    // `playback` must outlive the control.
    explicit SeekControl(PlaybackCommands& playback) : playback_(playback) {}

    void show_playback(double position, double length, bool has_file);

    // Pointer x on a canvas of the given width. Each returns whether the strip
    // needs a redraw.
    bool on_canvas_seek_start(int x, int canvas_width);
    bool on_canvas_seek_drag(int x, int canvas_width);
    bool on_canvas_seek_end(int x, int canvas_width);
    // The keyboard and a screen reader: restart the song at `seconds`
    // (clamped to the song), as a release there does. False with no song.
    bool seek_to(double seconds);

    double position() const { return position_; }
    double length() const { return length_; }
    bool has_file() const { return has_file_; }
    bool is_seeking() const { return is_seeking_; }

private:
    bool update_seek_from_mouse(int x, int canvas_width);
    void set_seeking(bool on);

    PlaybackCommands& playback_;
    double position_ = 0.0;
    double length_ = 0.0;
    bool has_file_ = false;
    bool is_seeking_ = false;
};

inline constexpr double SEEK_KEY_STEP_S = 5.0;

// seek_canvas: 20 px high, paints seek_bar_items for its current size. It
// takes the focus by Tab; Left/Down and Right/Up seek 5 s back and on, Home
// to the start. The focus is drawn (an accent outline) only when it came
// from the keyboard.
class SeekCanvas : public QWidget, public AccessibleSlider {
    Q_OBJECT
public:
    explicit SeekCanvas(PlaybackCommands& playback, QWidget* parent = nullptr);
    bool seek_to(double seconds);
    bool shows_keyboard_focus() const { return hasFocus() && keyboard_focus_; }

    void show_playback(double position, double length, bool has_file);
    void draw_seek_bar() { update(); }
    const SeekControl& control() const { return control_; }

    // In seconds.
    double accessible_value() const override { return control_.position(); }
    QString accessible_value_text() const override;
    QVariant accessible_maximum() const override { return control_.length(); }
    QVariant accessible_step() const override { return SEEK_KEY_STEP_S; }
    void set_accessible_value(double seconds) override { seek_to(seconds); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    SeekControl control_;
    bool keyboard_focus_ = false;
};

// seek_bar_frame: margins 15 left and right, 8 above, around the canvas.
class SeekBarFrame : public QWidget, public PlaybackListener {
    Q_OBJECT
public:
    explicit SeekBarFrame(PlaybackCommands& playback, QWidget* parent = nullptr);
    SeekCanvas* canvas() const { return canvas_; }

    void on_position_changed(const PlaybackPosition& p) noexcept override {
        canvas_->show_playback(p.seconds, p.length, p.has_song);
    }

private:
    SeekCanvas* canvas_ = nullptr;
};

}  // namespace velmora
