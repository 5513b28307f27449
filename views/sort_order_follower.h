// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the kept sort orders of the library after each change of it, one
// column at a time on a worker thread (a million songs take a good part of a
// second per column), so that neither a press nor the window waits for a
// sort. A start's scan that finds nothing new reloads nothing, yet the
// library the start read has no orders either: every change looks, and a
// library that has them all costs one call. A press before its column's
// order has come sorts in place, as the filter does without a follower.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>

#include "library/library_events.h"
#include "views/filter_sort.h"

namespace velmora {

class SortOrderFollower : public LibraryListener {
public:
    // `parent` owns the timer that hands the worker's orders over.
    SortOrderFollower(const FilterSort& filter, QObject* parent);
    ~SortOrderFollower() override;
    void on_library_changed(const LibraryChange&) override;

    // True while a worker is making an order.
    bool busy() const { return busy_; }

private:
    // What a worker may reach once the follower is gone: nothing.
    struct Mailbox {
        std::mutex lock;
        QObject* receiver = nullptr;
    };
    void start_next();

    const FilterSort& filter_;
    QPointer<QTimer> timer_;  // null once its parent is gone
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    bool busy_ = false;
    bool made_ = false;
};

}  // namespace velmora
