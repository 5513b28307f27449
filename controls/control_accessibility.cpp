// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/control_accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "controls/seek_bar.h"
#include "controls/transport_buttons.h"
#include "controls/volume_bar.h"
#include "ui/palette.h"

namespace velmora {

namespace {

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
    AccessibleTransportButton(QLabel* label, TransportButtons* owner, std::string key)
        : QAccessibleWidget(label, QAccessible::Button), owner_(owner), key_(std::move(key)) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QString::fromUtf8(transport_accessible_name(key_.c_str()));
        if (t == QAccessible::Description) return QString::fromStdString(owner_->state_text(key_));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        if (key_ == "shuffle" || key_ == "repeat") {
            s.checkable = true;
            s.checked = owner_->is_on(key_);
        }
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            owner_->press_button(key_);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    TransportButtons* owner_;
    std::string key_;
};

// A bar with a value: the seek bar (seconds) and the volume bar (percent).
class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleBar(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            if (auto* s = seek()) return QString::fromStdString(format_time(s->control().position() + 0.0));
            if (volume()) return QString::number(current()) + "%";
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return current(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d)) return;
        if (auto* s = seek()) s->seek_to(d);
        if (auto* v = volume()) v->set_volume_from_user(static_cast<int>(std::lround(d)));
    }
    QVariant maximumValue() const override {
        if (auto* s = seek()) return s->control().length();
        return 100;
    }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override {
        if (seek()) return SEEK_KEY_STEP_S;
        return VOLUME_KEY_STEP;
    }

private:
    SeekCanvas* seek() const { return qobject_cast<SeekCanvas*>(widget()); }
    VolumeCanvas* volume() const { return qobject_cast<VolumeCanvas*>(widget()); }
    double current() const {
        if (auto* s = seek()) return s->control().position();
        if (auto* v = volume()) return std::clamp(v->control().volume(), 0.0, 100.0);
        return 0;
    }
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
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !pressed) {
                pressed = true;
                QTimer::singleShot(0, this, [this] { pressed = false; });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<TabKeyWatcher> tab_key_watcher;

QAccessibleInterface* control_factory(const QString&, QObject* object) {
    if (auto* s = qobject_cast<SeekCanvas*>(object)) return new AccessibleBar(s);
    if (auto* v = qobject_cast<VolumeCanvas*>(object)) return new AccessibleBar(v);
    if (auto* label = qobject_cast<TransportLabel*>(object))
        return new AccessibleTransportButton(label, label->owner(), label->key());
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
