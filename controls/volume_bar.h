// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The volume control at the right end of the control bar: a speaker icon and
// a thick rounded bar. Every press and drag step sets the volume at once.
//
// Wiring for the composer:
//   - Put a VolumeFrame (vol_frame) against the right edge of ctrl_bar_frame,
//     filling its height, with 10 px on its right.
//   - It shows the playback state's current_volume_val (as read from the
//     settings, possibly above 100; the bar then shows full): the volume has
//     no other copy.
//   - Every press and drag step sends PlaybackCommands::set_volume with the
//     new whole percent 0..100, before the bar is redrawn; the engine keeps
//     it (even when the mixer refuses it) and tells its listeners.
//   - Subscribe the VolumeFrame to the engine: a volume event redraws the
//     bar without sending anything back, so a change made elsewhere shows.
#include <QWidget>
#include <optional>
#include <vector>

#include "controls/control_accessibility.h"
#include "controls/seek_bar.h"
#include "playback/playback_commands.h"
#include "playback/playback_events.h"
#include "playback/playback_state.h"

namespace velmora {

inline constexpr int vol_canvas_width = 120;
inline constexpr int vol_canvas_height = 20;
inline constexpr int vol_bar_thick = 9;
inline constexpr int VOL_BAR_LEFT = 4;
inline constexpr int VOL_BAR_RIGHT = 116;
inline constexpr int VOL_BAR_Y = 10;

struct VolumeBarItems {
    int fill_x = VOL_BAR_LEFT;
    CanvasLine track;
    std::optional<CanvasLine> level;  // none at volume 0
};

// What draw_volume_bar shows for a volume in percent (clamped to 0..100).
VolumeBarItems volume_bar_items(double volume);
// The whole percent a pointer at x chooses.
int volume_from_x(int x);

// An open arc in a box: angles in degrees, counter-clockwise from 3 o'clock.
struct CanvasArc {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double start = 0, extent = 0;
    bool operator==(const CanvasArc&) const = default;
};
struct VolumeIconItems {
    std::vector<std::pair<int, int>> speaker;  // closed outline, not filled
    std::vector<CanvasArc> arcs;               // inner, then outer
    std::string colour;
    int line_width = 2;
};
// The speaker VolumeIconCanvas draws; it does not change with the volume.
VolumeIconItems volume_icon_items();

// The value the bar shows and its press / drag handling.
class VolumeControl {
public:
    // Both must outlive the control.
    VolumeControl(PlaybackCommands& playback, const PlaybackState& state)
        : playback_(playback), state_(state) {}

    // Sends and returns the new volume.
    int update_vol_from_mouse(int x);
    // The keyboard and a screen reader: sends a volume (clamped to 0..100)
    // as a press on the bar does.
    int set_volume_from_user(int percent);
    // The volume shown: the playback state's.
    double volume() const { return state_.current_volume_val; }

private:
    PlaybackCommands& playback_;
    const PlaybackState& state_;
};

inline constexpr int VOLUME_KEY_STEP = 5;

// vol_canvas: 120 x 20, hand cursor. It takes the focus by Tab; Left/Down
// and Right/Up change the volume by 5, Home and End set 0 and 100. The focus
// is drawn (an accent outline) only when it came from the keyboard.
class VolumeCanvas : public QWidget, public AccessibleSlider {
    Q_OBJECT
public:
    VolumeCanvas(PlaybackCommands& playback, const PlaybackState& state, QWidget* parent = nullptr);
    void set_volume_from_user(int percent);
    bool shows_keyboard_focus() const { return hasFocus() && keyboard_focus_; }
    const VolumeControl& control() const { return control_; }
    // In percent.
    double accessible_value() const override;
    QString accessible_value_text() const override;
    QVariant accessible_maximum() const override { return 100; }
    QVariant accessible_step() const override { return VOLUME_KEY_STEP; }
    void set_accessible_value(double percent) override;
    void draw_volume_bar() { update(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    VolumeControl control_;
    bool keyboard_focus_ = false;
};

// vol_icon_canvas: 24 x 20.
class VolumeIconCanvas : public QWidget {
    Q_OBJECT
public:
    explicit VolumeIconCanvas(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// vol_frame: the icon, 6 px of space, the bar; both centred vertically with
// at least 30 px above and below.
class VolumeFrame : public QWidget, public PlaybackListener {
    Q_OBJECT
public:
    VolumeFrame(PlaybackCommands& playback, const PlaybackState& state, QWidget* parent = nullptr);
    VolumeCanvas* canvas() const { return canvas_; }

    // A volume set elsewhere: shown, not sent back.
    void on_volume_changed(int) noexcept override { canvas_->draw_volume_bar(); }
    VolumeIconCanvas* icon() const { return icon_; }

private:
    VolumeIconCanvas* icon_ = nullptr;
    VolumeCanvas* canvas_ = nullptr;
};

}  // namespace velmora
