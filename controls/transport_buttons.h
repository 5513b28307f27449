// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five transport buttons: shuffle, previous, play/pause, next, repeat.
//
// Wiring for the composer:
//   - The buttons read the playback state's is_shuffle, repeat_mode and
//     is_paused and the mixer's busy query afresh at every regeneration
//     (hover changes regenerate too), from construction on.
//   - Presses go to PlaybackCommands: set_shuffle / set_repeat_mode with the
//     new value the buttons compute; play_previous, toggle_play_pause,
//     play_next, after which the buttons do not regenerate.
//   - Subscribe the TransportButtons to the engine: they regenerate the icons
//     on every on_play_state (each start and each play/pause press) and when
//     shuffle or repeat changed, from a press or from outside.
//   - Build TransportButtons (center_btns_frame) inside ctrl_bar_frame, centred
//     between the mini card and the volume frame, with 12 px above and below.
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "controls/control_accessibility.h"
#include "playback/mixer.h"
#include "playback/playback_commands.h"
#include "playback/playback_events.h"
#include "playback/playback_state.h"

namespace velmora {

// Button keys, left to right, which is also the order of regeneration.
inline const std::array<std::string, 5> TRANSPORT_KEYS = {"shuffle", "prev", "play", "next", "repeat"};

struct TransportState {
    bool is_shuffle = false;
    RepeatMode repeat_mode = RepeatMode::OFF;
    bool is_paused = false;
    bool is_busy = false;  // the mixer's busy query
};

TransportState transport_state(const PlaybackState& state, const Mixer& mixer);

// Where the drawn icons go.
class IconShelf {
public:
    virtual ~IconShelf() = default;
    virtual void show_icon(const std::string& key, const QImage& icon) = 0;
};

// Hover states, toggles, presses and icon generation without any widget.
class TransportControls {
public:
    // Every part must outlive the controls.
    TransportControls(PlaybackCommands& playback, const PlaybackState& state, const Mixer& mixer,
                      IconShelf& shelf);

    TransportState read_state() const { return transport_state(state_, mixer_); }

    // Draws all five icons anew, stores each in icon_cache and shows it.
    void update_control_buttons();
    // Pointer entered (true) or left (false) the button with this key.
    void set_hover(const std::string& key, bool hovered);
    // Left-button press on the button with this key.
    void press(const std::string& key);
    void toggle_shuffle();
    void toggle_repeat();
    // Icons are made at this device pixel ratio (1 unless set).
    void set_pixel_ratio(qreal ratio) { pixel_ratio_ = ratio; }
    // Regenerates only when shuffle or repeat differ from what the icons show.
    void refresh_if_changed();

    const std::map<std::string, bool>& hover_states() const { return hover_states_; }
    const std::map<std::string, QImage>& icon_cache() const { return icon_cache_; }

private:
    PlaybackCommands& playback_;
    const PlaybackState& state_;
    const Mixer& mixer_;
    IconShelf& shelf_;
    std::map<std::string, bool> hover_states_;
    std::map<std::string, QImage> icon_cache_;
    qreal pixel_ratio_ = 1.0;
    bool shown_shuffle_ = false;
    RepeatMode shown_repeat_ = RepeatMode::OFF;
    bool shown_once_ = false;
};

// One of the five labels; a class of its own so that a screen reader is
// given a button, not a picture.
class TransportButtons;
class TransportLabel : public QLabel, public AccessibleButton {
    Q_OBJECT
public:
    TransportLabel(std::string key, TransportButtons* owner);
    const std::string& key() const { return key_; }
    TransportButtons* owner() const { return owner_; }

    QString accessible_button_name() const override;
    QString accessible_description() const override;
    // Shuffle and repeat are on or off.
    bool accessible_checkable() const override { return key_ == "shuffle" || key_ == "repeat"; }
    bool accessible_checked() const override;
    void accessible_press() override;

private:
    std::string key_;
    TransportButtons* owner_;
};

// center_btns_frame with its five labels. Each label also takes the focus
// by Tab and, when focused from the keyboard, acts on Space or Enter as on
// a press and shows the focus as an accent outline around it.
class TransportButtons : public QWidget, public PlaybackListener, private IconShelf {
    Q_OBJECT
public:
    // Every part must outlive the buttons.
    TransportButtons(PlaybackCommands& playback, const PlaybackState& state, const Mixer& mixer,
                     QWidget* parent = nullptr);

    // A press of the button with this key (a key press or a screen reader).
    void press_button(const std::string& key) { controls_.press(key); }
    // The key of one of the five labels, or no value.
    std::optional<std::string> key_of(const QObject* label) const;
    // For a screen reader: whether shuffle or repeat is on, and the state in words.
    bool is_on(const std::string& key) const;
    std::string state_text(const std::string& key) const;
    // The outline drawn around the button that has the keyboard's focus.
    const QWidget* focus_ring() const { return focus_ring_; }

    void on_play_state(PlayState) noexcept override { update_control_buttons(); }
    void on_shuffle_changed(bool) noexcept override { controls_.refresh_if_changed(); }
    void on_repeat_changed(RepeatMode) noexcept override { controls_.refresh_if_changed(); }

    void update_control_buttons() { controls_.update_control_buttons(); }
    const TransportControls& controls() const { return controls_; }
    QLabel* button(const std::string& key) const;

    QLabel* btn_shuffle = nullptr;
    QLabel* btn_prev = nullptr;
    QLabel* btn_play = nullptr;
    QLabel* btn_next = nullptr;
    QLabel* btn_repeat = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bind_hover_events(QLabel* btn_widget, const std::string& btn_key);
    void show_icon(const std::string& key, const QImage& icon) override;
    void place_focus_ring();

    TransportControls controls_;
    QWidget* focus_ring_ = nullptr;
    QLabel* keyboard_focused_ = nullptr;
    std::map<QObject*, std::string> keys_;
};

}  // namespace velmora
