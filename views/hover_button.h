// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A flat text button: a frame with a label filling it, lit while the pointer
// is over it, acting on the left-button press (not the release).
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <string>

#include "ui/palette.h"

namespace velmora {

inline constexpr const char* HOVER_NORMAL_BG = colours::PANE;
inline constexpr const char* HOVER_HOVER_BG = colours::TOOLBAR_HOVER;
inline constexpr const char* HOVER_FG = colours::ACCENT;

class HoverButton : public QFrame {
    Q_OBJECT
public:
    HoverButton(QWidget* parent, const std::string& text, const QColor& normal_bg = QColor(HOVER_NORMAL_BG),
                const QColor& hover_bg = QColor(HOVER_HOVER_BG), const QColor& fg = QColor(HOVER_FG));

    QLabel* label() const { return label_; }
    void set_text(const std::string& text);
    std::string text() const;

    bool is_hovered() const { return hovered_; }
    QColor background() const { return hovered_ ? hover_bg_ : normal_bg_; }

signals:
    // A left press on the button or its label, at the pointer's place on the screen.
    void pressed(const QPoint& global_pos);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void set_hovered(bool on);
    void press(const QPoint& global_pos);
    // A pop-up grabs the pointer, so no leave reaches the button while it is
    // open; once it closes, the real pointer position decides.
    void watch_popup(QWidget* popup);
    void refresh_hover_from_pointer();

    QLabel* label_;
    QColor normal_bg_;
    QColor hover_bg_;
    QColor fg_;
    bool hovered_ = false;
    QPointer<QWidget> watched_popup_;
};

struct HoverButtonParts {
    HoverButton* frame;
    QLabel* label;
};

HoverButtonParts create_hover_button(QWidget* parent, const std::string& text,
                                     const QColor& normal_bg = QColor(HOVER_NORMAL_BG),
                                     const QColor& hover_bg = QColor(HOVER_HOVER_BG),
                                     const QColor& fg = QColor(HOVER_FG));

}  // namespace velmora
