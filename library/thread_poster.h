// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands tasks from worker threads back to the thread a context object lives
// on: the scans and the folder removal come back to their owner's thread,
// where the library publishes its events. Qt delivers the queued calls of one
// receiver in the order they were posted, and only once its event loop runs.
// Detached when its owner goes, so a late worker posts nothing.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>

namespace velmora {

class ThreadPoster {
public:
    explicit ThreadPoster(QObject* context) : context_(context) {}
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (context_) QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
    }
    void detach() {
        std::lock_guard lock(mutex_);
        context_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* context_;
};

}  // namespace velmora
