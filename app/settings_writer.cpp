// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_writer.h"

#include <utility>

namespace velmora {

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
}

void SettingsWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        SettingsSnapshot next = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        save_(next, file_);
        lock.lock();
        writing_ = false;
        if (queue_.empty()) drained_.notify_all();
    }
}

}  // namespace velmora
