// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/sort_order_follower.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "library/folder_scan.h"

namespace velmora {

// Sorts the library's missing columns one after another on a detached thread and hands each result
// to the filter on the timer's thread. A library change starts the zero timer, start_next launches
// one job, and the queued hand-over calls start_next again until no column is missing. The
// mailbox, shared with the job, outlives the follower if need be.
SortOrderFollower::SortOrderFollower(const FilterSort& filter, QObject* parent)
    : filter_(filter), timer_(new QTimer(parent)) {
    timer_->setInterval(0);
    timer_->setSingleShot(true);
    mailbox_->receiver = timer_.data();
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { start_next(); });
}

SortOrderFollower::~SortOrderFollower() {
    {
        // A worker posts under this same lock, so it has either queued its hand-over already or
        // will find the receiver null.
        const std::lock_guard<std::mutex> hold(mailbox_->lock);
        mailbox_->receiver = nullptr;
    }
    delete timer_.data();  // and with it a hand-over already queued to it
}

void SortOrderFollower::on_library_changed(const LibraryChange&) {
    // While busy no start is needed, because the hand-over looks again itself.
    if (!busy_ && timer_) timer_->start();
}

void SortOrderFollower::start_next() {
    const auto column = filter_.next_missing_sort_order();
    if (!column) {
        if (std::exchange(made_, false)) release_free_memory();  // the sorts' scratch keys
        return;
    }
    const SongLibrary& library = filter_.library();
    const std::uint64_t generation = library.generation();
    // The job shares ownership of these songs, and the generation read beside them goes back with
    // the order.
    auto songs = library.shared_songs();
    auto job = [this, mailbox = mailbox_, songs, generation, name = std::string(*column)] {
        auto order = std::make_shared<std::optional<ColumnOrder>>(make_column_order(*songs, name));
        const std::lock_guard<std::mutex> hold(mailbox->lock);
        if (!mailbox->receiver) return;
        QMetaObject::invokeMethod(
            mailbox->receiver,
            [this, generation, name, order] {
                busy_ = false;
                if (*order) filter_.keep_sort_order(generation, name, std::move(**order));
                made_ = true;
                start_next();  // the next column, or a reload's first
            },
            Qt::QueuedConnection);
    };
    busy_ = true;
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: one column per idle moment here.
        busy_ = false;
        filter_.prepare_next_sort_order();
        made_ = true;
        // Goes through the event loop between columns.
        if (timer_) timer_->start();
    }
}

}  // namespace velmora
