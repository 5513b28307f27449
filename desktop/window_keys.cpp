// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <utility>

namespace velmora {

WindowKeys::WindowKeys(QWidget* window, RemoteControl& remote) : QObject(window) {
    using Command = void (RemoteControl::*)();
    const std::pair<QKeySequence, Command> keys[] = {
        {QKeySequence(Qt::Key_Space), &RemoteControl::play_pause},
        {QKeySequence(Qt::Key_Return), &RemoteControl::play_selected_row},
        {QKeySequence(Qt::Key_Enter), &RemoteControl::play_selected_row},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), &RemoteControl::close_window},
        // The play key of most keyboards is one play/pause key (XF86AudioPlay).
        {QKeySequence(Qt::Key_MediaPlay), &RemoteControl::play_pause},
        {QKeySequence(Qt::Key_MediaTogglePlayPause), &RemoteControl::play_pause},
        {QKeySequence(Qt::Key_MediaPause), &RemoteControl::pause},
        {QKeySequence(Qt::Key_MediaStop), &RemoteControl::stop},
        {QKeySequence(Qt::Key_MediaNext), &RemoteControl::next},
        {QKeySequence(Qt::Key_MediaPrevious), &RemoteControl::previous},
    };
    RemoteControl* r = &remote;
    for (const auto& [seq, command] : keys) {
        auto* sc = new QShortcut(seq, window);
        sc->setContext(Qt::WindowShortcut);
        // Held keys repeat; only the first press of Space or a media key acts.
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, [r, command = command] { (r->*command)(); });
    }
}

}  // namespace velmora
