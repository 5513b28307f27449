// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <functional>

namespace velmora {

WindowKeys::WindowKeys(QWidget* window, RemoteControl& remote) : QObject(window) {
    RemoteControl* r = &remote;
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_Space), [r] { r->play_pause(); }},
        {QKeySequence(Qt::Key_Return), [r] { r->play_selected_row(); }},
        {QKeySequence(Qt::Key_Enter), [r] { r->play_selected_row(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), [r] { r->close_window(); }},
        // The play key of most keyboards is one play/pause key (XF86AudioPlay).
        {QKeySequence(Qt::Key_MediaPlay), [r] { r->play_pause(); }},
        {QKeySequence(Qt::Key_MediaTogglePlayPause), [r] { r->play_pause(); }},
        {QKeySequence(Qt::Key_MediaPause), [r] { r->pause(); }},
        {QKeySequence(Qt::Key_MediaStop), [r] { r->stop(); }},
        {QKeySequence(Qt::Key_MediaNext), [r] { r->next(); }},
        {QKeySequence(Qt::Key_MediaPrevious), [r] { r->previous(); }},
    };
    for (const auto& [seq, action] : keys) {
        auto* sc = new QShortcut(seq, window);
        sc->setContext(Qt::WindowShortcut);
        // Held keys repeat; only the first press of Space or a media key acts.
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, action);
    }
}

}  // namespace velmora
