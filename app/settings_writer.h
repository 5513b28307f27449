// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes the settings file on a thread of its own, so that the window never
// waits for the disk: behind a large database commit a single rename of the
// file took 145 ms here. Every save handed over is written, in the order
// given, with the same text and the same console line on failure as a save
// made in place. A save that failed is tried again once: at the next save
// (which writes the whole, newer state in its place) or, when nothing newer
// comes, at a flush or the writer's end, as at closing; so a passing fault
// does not cost the last state.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/settings.h"

namespace velmora {

class SettingsWriter {
public:
    using SaveFn = std::function<bool(const SettingsSnapshot&, const std::string&)>;
    explicit SettingsWriter(
        std::string file = SETTINGS_FILE,
        SaveFn save = [](const SettingsSnapshot& s, const std::string& f) { return save_settings(s, f); });
    // Writes what is still waiting, then stops the thread.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Queues one save of the snapshot and returns at once.
    void save(SettingsSnapshot snapshot);
    // Returns once every save queued so far has been written; when the last
    // one failed, once it has been tried again.
    void flush();

private:
    void run();

    std::string file_;
    SaveFn save_;
    std::mutex mutex_;
    std::condition_variable wake_;     // a save queued, or stop
    std::condition_variable drained_;  // the queue is empty and nothing is being written
    std::deque<SettingsSnapshot> queue_;
    bool writing_ = false;
    bool stop_ = false;
    // The last save written, when it failed, has not been tried again and
    // nothing newer came.
    std::optional<SettingsSnapshot> failed_;
    bool retry_ = false;
    std::thread thread_;  // last: starts once the rest is built
};

}  // namespace velmora
