// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawn controls of the bottom bar for keyboard and screen-reader users:
// their accessible names, the accessible interfaces that give the transport
// labels the role of buttons (with a press action) and the seek and volume
// bars the role of sliders with a value, and the accent outline that shows
// the focus when it came from the keyboard. The controls offer what a
// screen reader asks through the two interfaces below, so this file needs
// none of them.
#include <QPainter>
#include <QRect>
#include <QString>
#include <QVariant>

class QObject;

namespace velmora {

inline constexpr const char* SEEK_ACCESSIBLE_NAME = "再生位置";
inline constexpr const char* VOLUME_ACCESSIBLE_NAME = "音量";

// The accessible name of a transport button by its key; "" for another key.
const char* transport_accessible_name(const char* key);

// Whether the focus counts as from the keyboard after a focus-in for this
// reason: Tab and Backtab yes while a Tab or Backtab key is being handled, a
// click or a program no, and the window's own activation keeps what it was.
// Qt gives the Tab reason also when it moves the focus off a widget being
// hidden (after a click that switches the view): that one is no key.
bool keyboard_focus_after(Qt::FocusReason reason, bool previous, bool tab_key_pressed);

// Whether a Tab or Backtab key press is being handled right now (watched
// once install_control_accessibility() has run).
bool tab_key_being_handled();

// The focus outline: a 1 px rounded rectangle in the accent colour just
// inside `r`.
void paint_focus_ring(QPainter& p, const QRect& r);

// Tells a screen reader that a slider's value changed (when one listens).
void notify_value_changed(QObject* control, double value);

// A control a screen reader is given as a slider with a value.
class AccessibleSlider {
public:
    virtual ~AccessibleSlider() = default;
    virtual double accessible_value() const = 0;
    virtual QString accessible_value_text() const = 0;
    virtual QVariant accessible_maximum() const = 0;
    virtual QVariant accessible_step() const = 0;
    // A value set by the screen reader (finite).
    virtual void set_accessible_value(double value) = 0;
};

// A control a screen reader is given as a button with a press action.
class AccessibleButton {
public:
    virtual ~AccessibleButton() = default;
    virtual QString accessible_button_name() const = 0;
    virtual QString accessible_description() const = 0;
    virtual bool accessible_checkable() const = 0;
    virtual bool accessible_checked() const = 0;
    virtual void accessible_press() = 0;
};

// Registers the accessible interfaces of the controls (once per program).
void install_control_accessibility();

}  // namespace velmora
