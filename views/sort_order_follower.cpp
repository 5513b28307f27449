// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/sort_order_follower.h"

#include <utility>

#include "library/folder_scan.h"

namespace velmora {

SortOrderFollower::SortOrderFollower(const FilterSort& filter, QObject* parent)
    : filter_(filter), timer_(new QTimer(parent)) {
    timer_->setInterval(0);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        if (filter_.prepare_next_sort_order()) {
            made_ = true;
            return;
        }
        timer_->stop();
        if (std::exchange(made_, false)) release_free_memory();  // the sorts' scratch keys
    });
}

void SortOrderFollower::on_library_changed(const LibraryChange&) { timer_->start(); }

}  // namespace velmora
