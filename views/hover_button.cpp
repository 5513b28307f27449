// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/hover_button.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>

#include "ui/background.h"

namespace velmora {

HoverButton::HoverButton(QWidget* parent, const std::string& text, const QColor& normal_bg,
                         const QColor& hover_bg, const QColor& fg)
    : QFrame(parent), label_(new QLabel(this)), normal_bg_(normal_bg), hover_bg_(hover_bg), fg_(fg) {
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::NoFrame);

    QFont f("Meiryo UI", 10);
    f.setBold(true);
    label_->setFont(f);
    label_->setText(QString::fromStdString(text));
    label_->setContentsMargins(8, 4, 8, 4);
    label_->setCursor(Qt::PointingHandCursor);
    label_->setAlignment(Qt::AlignCenter);
    label_->installEventFilter(this);

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(label_);

    set_background(this, normal_bg_, fg_);
    set_background(label_, normal_bg_, fg_);
}

void HoverButton::set_text(const std::string& text) { label_->setText(QString::fromStdString(text)); }

std::string HoverButton::text() const { return label_->text().toStdString(); }

void HoverButton::set_hovered(bool on) {
    hovered_ = on;
    set_background(this, background(), fg_);
    set_background(label_, background(), fg_);
}

void HoverButton::press(const QPoint& global_pos) {
    emit pressed(global_pos);
    if (QWidget* popup = QApplication::activePopupWidget())
        watch_popup(popup);
    else
        refresh_hover_from_pointer();  // a dialog run by the press may have held the pointer
}

void HoverButton::watch_popup(QWidget* popup) {
    if (watched_popup_ == popup) return;
    if (watched_popup_) watched_popup_->removeEventFilter(this);
    watched_popup_ = popup;
    popup->installEventFilter(this);
}

void HoverButton::refresh_hover_from_pointer() {
    // underMouse() is stale here: it still holds the state from before the grab.
    const bool inside = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (inside != hovered_) set_hovered(inside);
}

bool HoverButton::event(QEvent* e) {
    // The frame's enter and leave cover its label too: the toolkit sends the
    // frame a leave only when the pointer leaves both.
    switch (e->type()) {
        case QEvent::Enter:
            set_hovered(true);
            break;
        case QEvent::Leave:
            set_hovered(false);
            break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                press(me->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QFrame::event(e);
}

bool HoverButton::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watched_popup_ && e->type() == QEvent::Hide) {
        watched_popup_->removeEventFilter(this);
        watched_popup_ = nullptr;
        refresh_hover_from_pointer();
        // The closing click is still being delivered; look again once it has.
        QTimer::singleShot(0, this, [this] { refresh_hover_from_pointer(); });
        return false;
    }
    if (watched == label_ && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            press(me->globalPosition().toPoint());
            return true;  // handled here, so it does not reach the frame as well
        }
    }
    return QFrame::eventFilter(watched, e);
}

HoverButtonParts create_hover_button(QWidget* parent, const std::string& text, const QColor& normal_bg,
                                     const QColor& hover_bg, const QColor& fg) {
    auto* b = new HoverButton(parent, text, normal_bg, hover_bg, fg);
    return {b, b->label()};
}

}  // namespace velmora
