// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/control_accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstring>

#include "ui/palette.h"

namespace velmora {

namespace {

// Gives Qt's accessibility layer a button or slider view of the drawn controls and tells focus
// moves made by the Tab key from others. When Qt asks for a widget's interface, control_factory
// picks a wrapper by the abstract class the widget also implements, and the wrapper passes
// questions and actions on to it. Separately, an event filter on the application notes Tab
// presses, and tab_key_being_handled() reports them for use with keyboard_focus_after(). Both
// parts start working with install_control_accessibility(); before that the Tab query answers
// false.
struct TransportName {
    const char* key;
    const char* name;
};
constexpr TransportName TRANSPORT_NAMES[] = {
    {"shuffle", "シャッフル"}, {"prev", "前の曲"},     {"play", "再生/一時停止"},
    {"next", "次の曲"},        {"repeat", "リピート"},
};

// A transport label: a button that a screen reader can press.
class AccessibleTransportButton : public QAccessibleWidget {
public:
    // `label` and `button` are the same object seen through two base classes, as control_factory
    // passes them. The wrapper does not own it.
    AccessibleTransportButton(QWidget* label, AccessibleButton* button)
        : QAccessibleWidget(label, QAccessible::Button), button_(button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return button_->accessible_button_name();
        if (t == QAccessible::Description) return button_->accessible_description();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        // The checked state is asked for only when the button is checkable, so a plain button is
        // not announced as unchecked.
        if (button_->accessible_checkable()) {
            s.checkable = true;
            s.checked = button_->accessible_checked();
        }
        return s;
    }
    QStringList actionNames() const override {
        // The press action comes first, ahead of whatever the base class offers.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            button_->accessible_press();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    AccessibleButton* button_;
};

// A bar with a value: the seek bar (seconds) and the volume bar (percent).
class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    AccessibleBar(QWidget* w, AccessibleSlider* slider)
        : QAccessibleWidget(w, QAccessible::Slider), slider_(slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast must come before the conversion to void*: with two base classes, the value
        // interface lies at a different address from the start of the object.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider_->accessible_value_text();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider_->accessible_value(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Values that are not numbers, NaN and infinities are dropped here, which keeps the
        // promise that set_accessible_value gets a finite value.
        if (!ok || !std::isfinite(d)) return;
        slider_->set_accessible_value(d);
    }
    QVariant maximumValue() const override { return slider_->accessible_maximum(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return slider_->accessible_step(); }

private:
    AccessibleSlider* slider_;
};

// Marks a Tab or Backtab key press from its arrival until the event loop
// turns again: the focus moves it makes happen while it is delivered.
class TabKeyWatcher : public QObject {
public:
    bool pressed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Qt reports Shift+Tab as Key_Backtab. While the flag is set no second timer is
            // started, even if the filter sees the same press again on its way to a parent widget.
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !pressed) {
                pressed = true;
                // A zero timer fires only once control is back in the event loop, so the flag
                // still holds during the focus changes made while the key is delivered.
                QTimer::singleShot(0, this, [this] { pressed = false; });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The application owns the watcher; QPointer turns null when it is deleted, so later queries
// answer false.
QPointer<TabKeyWatcher> tab_key_watcher;

QAccessibleInterface* control_factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // The abstract classes are unrelated to QWidget, so only a dynamic_cast can find them. A
    // widget implementing both would become a slider.
    if (auto* slider = dynamic_cast<AccessibleSlider*>(widget)) return new AccessibleBar(widget, slider);
    if (auto* button = dynamic_cast<AccessibleButton*>(widget))
        return new AccessibleTransportButton(widget, button);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

}  // namespace

const char* transport_accessible_name(const char* key) {
    for (const auto& n : TRANSPORT_NAMES)
        if (std::strcmp(n.key, key) == 0) return n.name;
    return "";
}

bool keyboard_focus_after(Qt::FocusReason reason, bool previous, bool tab_key_pressed) {
    switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            return tab_key_pressed;
        case Qt::ActiveWindowFocusReason:
            // Tab to a control, switch to another window and back: the ring shows again. After a
            // click it stays hidden.
            return previous;
        default:
            return false;
    }
}

void paint_focus_ring(QPainter& p, const QRect& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(colours::ACCENT), 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so half a pixel of inset keeps it inside `r`: for a width
    // of 20 the path runs from 0.5 to 19.5 and the ink from 0 to 20.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.restore();
}

void notify_value_changed(QObject* control, double value) {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent ev(control, value);
    QAccessible::updateAccessibility(&ev);
}

bool tab_key_being_handled() { return tab_key_watcher && tab_key_watcher->pressed; }

void install_control_accessibility() {
    // The static initialiser runs on the first call only, so repeated calls add no second factory
    // or filter. The application object must exist by then, as qApp is used here.
    static const bool installed = [] {
        QAccessible::installFactory(&control_factory);
        tab_key_watcher = new TabKeyWatcher;
        tab_key_watcher->setParent(qApp);
        qApp->installEventFilter(tab_key_watcher);
        return true;
    }();
    (void)installed;
}

}  // namespace velmora
