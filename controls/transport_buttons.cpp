// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/transport_buttons.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "controls/control_accessibility.h"
#include "controls/control_icons.h"
#include "ui/background.h"
#include "ui/palette.h"
#include "ui/pixel_ratio.h"

namespace velmora {

TransportState transport_state(const PlaybackState& state, const Mixer& mixer) {
    return TransportState{state.is_shuffle, state.repeat_mode, state.is_paused, mixer.is_busy()};
}

TransportControls::TransportControls(PlaybackCommands& playback, const PlaybackState& state,
                                     const Mixer& mixer, IconShelf& shelf)
    : playback_(playback), state_(state), mixer_(mixer), shelf_(shelf) {
    for (const auto& key : TRANSPORT_KEYS) hover_states_[key] = false;
}

void TransportControls::update_control_buttons() {
    const TransportState s = read_state();
    shown_shuffle_ = s.is_shuffle;
    shown_repeat_ = s.repeat_mode;
    shown_once_ = true;
    for (const auto& key : TRANSPORT_KEYS) {
        const bool hover = hover_states_[key];
        QImage icon;
        if (key == "shuffle") {
            icon =
                generate_control_icon("shuffle", s.is_shuffle, hover, 36, 36, RepeatMode::OFF, pixel_ratio_);
        } else if (key == "play") {
            // A paused stream shows the triangle whatever the mixer reports.
            icon = generate_play_button_image(56, s.is_busy && !s.is_paused, hover, pixel_ratio_);
        } else if (key == "repeat") {
            icon = generate_control_icon("repeat", s.repeat_mode != RepeatMode::OFF, hover, 36, 36,
                                         s.repeat_mode, pixel_ratio_);
        } else {
            icon = generate_control_icon(key, true, hover, 36, 36, RepeatMode::OFF, pixel_ratio_);
        }
        icon_cache_[key] = icon;
        shelf_.show_icon(key, icon_cache_[key]);
    }
}

void TransportControls::set_hover(const std::string& key, bool hovered) {
    hover_states_[key] = hovered;
    update_control_buttons();
}

void TransportControls::press(const std::string& key) {
    if (key == "shuffle") {
        toggle_shuffle();
    } else if (key == "prev") {
        playback_.play_previous();
    } else if (key == "play") {
        playback_.toggle_play_pause();
    } else if (key == "next") {
        playback_.play_next();
    } else if (key == "repeat") {
        toggle_repeat();
    }
}

// The engine's change event usually has regenerated the icons already; the
// check keeps a toggle to one regeneration either way.
void TransportControls::toggle_shuffle() {
    playback_.set_shuffle(!read_state().is_shuffle);
    refresh_if_changed();
}

void TransportControls::toggle_repeat() {
    playback_.set_repeat_mode(next_repeat_mode(read_state().repeat_mode));
    refresh_if_changed();
}

void TransportControls::refresh_if_changed() {
    const TransportState s = read_state();
    if (shown_once_ && s.is_shuffle == shown_shuffle_ && s.repeat_mode == shown_repeat_) return;
    update_control_buttons();
}

namespace {

// The accent outline around a focused button; it takes no clicks and
// changes nothing else of the bar.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName("transport_focus_ring");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_focus_ring(p, rect());
    }
};

// Keys that press a focused button; the window's own shortcuts for them
// (Space plays or pauses, Enter plays the selected row) give way.
bool is_press_key(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

TransportLabel::TransportLabel(std::string key, TransportButtons* owner)
    : QLabel(owner), key_(std::move(key)), owner_(owner) {}

QString TransportLabel::accessible_button_name() const {
    return QString::fromUtf8(transport_accessible_name(key_.c_str()));
}
QString TransportLabel::accessible_description() const {
    return QString::fromStdString(owner_->state_text(key_));
}
bool TransportLabel::accessible_checked() const { return owner_->is_on(key_); }
void TransportLabel::accessible_press() { owner_->press_button(key_); }

TransportButtons::TransportButtons(PlaybackCommands& playback, const PlaybackState& state, const Mixer& mixer,
                                   QWidget* parent)
    : QWidget(parent), controls_(playback, state, mixer, *this) {
    setObjectName("center_btns_frame");
    // The labels are transparent, so this background shows around the icons.
    set_background(this, colours::BOTTOM_BAR);
    controls_.set_pixel_ratio(image_pixel_ratio());
    // The interfaces first: a screen reader asks for one as soon as a name is set.
    install_control_accessibility();
    auto* lay = new QHBoxLayout(this);
    // 14 px on both sides of every label.
    lay->setContentsMargins(14, 0, 14, 0);
    lay->setSpacing(28);
    QLabel** labels[] = {&btn_shuffle, &btn_prev, &btn_play, &btn_next, &btn_repeat};
    for (size_t i = 0; i < TRANSPORT_KEYS.size(); ++i) {
        auto* label = new TransportLabel(TRANSPORT_KEYS[i], this);
        label->setObjectName(QString::fromStdString("btn_" + TRANSPORT_KEYS[i]));
        label->setCursor(Qt::PointingHandCursor);
        label->setAlignment(Qt::AlignCenter);
        // Tab reaches it; a click does not take the focus from the list.
        label->setFocusPolicy(Qt::TabFocus);
        label->setAccessibleName(QString::fromUtf8(transport_accessible_name(TRANSPORT_KEYS[i].c_str())));
        lay->addWidget(label, 0, Qt::AlignVCenter);
        *labels[i] = label;
    }
    for (size_t i = 0; i < TRANSPORT_KEYS.size(); ++i) bind_hover_events(*labels[i], TRANSPORT_KEYS[i]);
    for (size_t i = 1; i < TRANSPORT_KEYS.size(); ++i) setTabOrder(*labels[i - 1], *labels[i]);
    focus_ring_ = new FocusRing(this);
    controls_.update_control_buttons();
}

std::optional<std::string> TransportButtons::key_of(const QObject* label) const {
    auto it = keys_.find(const_cast<QObject*>(label));
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

bool TransportButtons::is_on(const std::string& key) const {
    const TransportState st = controls_.read_state();
    if (key == "shuffle") return st.is_shuffle;
    if (key == "repeat") return st.repeat_mode != RepeatMode::OFF;
    return false;
}

std::string TransportButtons::state_text(const std::string& key) const {
    const TransportState st = controls_.read_state();
    if (key == "shuffle") return st.is_shuffle ? "オン" : "オフ";
    if (key == "repeat")
        return st.repeat_mode == RepeatMode::ONE   ? "1曲"
               : st.repeat_mode == RepeatMode::ALL ? "全曲"
                                                   : "オフ";
    if (key == "play") return st.is_busy && !st.is_paused ? "再生中" : "停止中";
    return {};
}

void TransportButtons::place_focus_ring() {
    if (!keyboard_focused_ || !keyboard_focused_->hasFocus()) {
        focus_ring_->hide();
        return;
    }
    // Around the icon, in the space between the buttons.
    focus_ring_->setGeometry(keyboard_focused_->geometry().adjusted(-3, -3, 3, 3));
    focus_ring_->show();
    focus_ring_->raise();
    focus_ring_->update();
}

QLabel* TransportButtons::button(const std::string& key) const {
    if (key == "shuffle") return btn_shuffle;
    if (key == "prev") return btn_prev;
    if (key == "play") return btn_play;
    if (key == "next") return btn_next;
    if (key == "repeat") return btn_repeat;
    return nullptr;
}

void TransportButtons::bind_hover_events(QLabel* btn_widget, const std::string& btn_key) {
    keys_[btn_widget] = btn_key;
    btn_widget->installEventFilter(this);
}

void TransportButtons::show_icon(const std::string& key, const QImage& icon) {
    if (QLabel* label = button(key)) {
        label->setPixmap(QPixmap::fromImage(icon));
        label->setFixedSize(icon.deviceIndependentSize().toSize());
    }
}

bool TransportButtons::eventFilter(QObject* watched, QEvent* event) {
    auto it = keys_.find(watched);
    if (it == keys_.end()) return QWidget::eventFilter(watched, event);
    const std::string key = it->second;  // the handlers below may regenerate
    switch (event->type()) {
        case QEvent::Enter:
            controls_.set_hover(key, true);
            break;
        case QEvent::Leave:
            controls_.set_hover(key, false);
            break;
        case QEvent::FocusIn: {
            auto* label = static_cast<QLabel*>(watched);
            const bool keyboard = keyboard_focus_after(static_cast<QFocusEvent*>(event)->reason(),
                                                       keyboard_focused_ == label, tab_key_being_handled());
            keyboard_focused_ = keyboard ? label : nullptr;
            place_focus_ring();
            break;
        }
        case QEvent::FocusOut:
            place_focus_ring();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == keyboard_focused_) place_focus_ring();
            break;
        // Only a button focused from the keyboard takes these keys: one that got
        // the focus otherwise (the list hidden under it) leaves them to the window.
        case QEvent::ShortcutOverride:
            if (watched == keyboard_focused_ && is_press_key(static_cast<QKeyEvent*>(event)->key())) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (watched == keyboard_focused_ && is_press_key(k->key())) {
                if (!k->isAutoRepeat()) controls_.press(key);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Buttons act on the press, not the release. The toolkit hands
            // the second press of a quick pair over as a double click; it is
            // a press all the same.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                controls_.press(key);
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
