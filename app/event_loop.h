// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event loop of the user-interface thread as playback meets it: its
// single-shot timers and the queued call that brings a result back from
// another thread.
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

#include "playback/mixer.h"

namespace velmora {

class QtEventLoop final : public Scheduler, public TaskPoster {
public:
    // Timers and tasks run in `context`'s thread and die with it.
    explicit QtEventLoop(QObject* context) : context_(context) {}
    void run_later(int delay_ms, std::function<void()> task) override {
        QTimer::singleShot(delay_ms, context_, std::move(task));
    }
    void post(std::function<void()> task) override {
        QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
    }

private:
    QObject* context_;
};

}  // namespace velmora
