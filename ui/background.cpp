// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/background.h"

#include <QPalette>
#include <QWidget>

namespace velmora {

namespace {
// Both overloads change a copy of the widget's current palette, so its other colours stay, and
// finish here; without automatic filling, Qt would not paint the Window colour behind an ordinary
// child widget.
void apply(QWidget* widget, QPalette pal) {
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}
}  // namespace

void set_background(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    apply(widget, pal);
}

void set_background(QWidget* widget, const QColor& colour, const QColor& text_colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, text_colour);
    apply(widget, pal);
}

}  // namespace velmora
