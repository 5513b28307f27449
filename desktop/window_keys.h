// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keys of the main window: Space plays or pauses, Enter plays the selected
// row, Ctrl+Q closes like the close button, and the media keys work while
// the window has the focus. A text field or a menu that wants a key keeps it.
#include <QObject>
#include <QWidget>

#include "desktop/remote_control.h"

namespace velmora {

class WindowKeys : public QObject {
    Q_OBJECT
public:
    // `remote` must outlive the window.
    WindowKeys(QWidget* window, RemoteControl& remote);
};

}  // namespace velmora
