// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_writer.h"

#include <utility>

namespace velmora {

// Hands snapshots from the callers to one worker thread through a queue, and passes each to the
// save function there. The mutex guards the queue, the flags and the failed snapshot; one
// condition variable wakes the worker, the other wakes flush().
SettingsWriter::SettingsWriter(std::string file, SaveFn save)
    : file_(std::move(file)), save_(std::move(save)), thread_([this] { run(); }) {}

SettingsWriter::~SettingsWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SettingsWriter::save(SettingsSnapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(snapshot));
    }
    wake_.notify_one();
}

void SettingsWriter::flush() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
    if (!failed_) return;
    retry_ = true;
    wake_.notify_one();
    // Without !retry_ this wait would end at once: the queue is still empty and the worker has not
    // yet taken the failed snapshot.
    drained_.wait(lock, [this] { return !retry_ && queue_.empty() && !writing_; });
}

void SettingsWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || retry_ || !queue_.empty(); });
        SettingsSnapshot next;
        bool is_retry = false;
        // Queued snapshots go before a stop, so the destructor's join() returns only after the
        // queue is empty and a failed last save has had its second try.
        if (!queue_.empty()) {
            // A newer save writes the whole state: it replaces a failed one.
            next = std::move(queue_.front());
            queue_.pop_front();
            failed_.reset();
        } else if ((retry_ || stop_) && failed_) {
            next = std::move(*failed_);
            failed_.reset();
            is_retry = true;
        } else {
            retry_ = false;
            drained_.notify_all();
            if (stop_) return;  // everything is written
            continue;
        }
        retry_ = false;
        writing_ = true;
        // Unlocked, so that save() can queue during a slow write; writing_ keeps flush() waiting
        // though the queue may look empty.
        lock.unlock();
        const bool ok = save_(next, file_);
        lock.lock();
        writing_ = false;
        // One more try for a save that failed, unless a newer one comes first.
        if (!ok && !is_retry && queue_.empty()) failed_ = std::move(next);
        if (queue_.empty()) drained_.notify_all();
    }
}

}  // namespace velmora
