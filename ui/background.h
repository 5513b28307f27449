// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A widget's own plain background: the palette's window colour (and, when
// given, its text colour), which Qt fills before the widget paints.
#include <QColor>

class QWidget;

namespace velmora {

void set_background(QWidget* widget, const QColor& colour);
void set_background(QWidget* widget, const QColor& colour, const QColor& text_colour);

}  // namespace velmora
