// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's events as a log of short texts, in the order they came, with
// the window title's texts among them as the program's LibraryTitle sets them.
#include <functional>
#include <string>
#include <vector>

#include "library/library_events.h"
#include "library/library_title.h"
#include "library/song_library.h"

namespace velmora::test {

class LibraryLog : public LibraryListener, public TitleState {
public:
    // Subscribes the title's loading part, this log, then the title's count part.
    LibraryLog(LibraryEvents& events, const SongLibrary& library, std::vector<std::string>& log)
        : library_(library), log_(log), title_(*this) {
        events.add_listener(&title_.loading());
        events.add_listener(this);
        events.add_listener(&title_.count());
    }

    int completions = 0;
    std::vector<LibraryChange> changes;
    bool grid_shown = true;

    void set_title_state(const QString& s) override { log_.push_back("title:" + s.toStdString()); }
    void on_scan_started(const std::string&) override { log_.push_back("show"); }
    void on_scan_finished(const ScanFinished&) override {
        log_.push_back("hide");
        ++completions;
    }
    void on_folder_registered(const std::string& f) override { registered.push_back(f); }
    void on_folder_removed(const std::optional<std::string>& f) override {
        if (!f) log_.push_back("stop");
        log_.push_back("caches");
    }
    void on_library_changed(const LibraryChange& c) override {
        changes.push_back(c);
        if (c.reloaded)
            log_.push_back("refresh:" + std::to_string(library_.all_songs_data().size()));
        else
            log_.push_back("folders");
        if (c.cause == ChangeCause::REMOVAL) return;
        log_.push_back("covers");
        if (grid_shown) log_.push_back("grid");
    }

    std::vector<std::string> registered;

private:
    const SongLibrary& library_;
    std::vector<std::string>& log_;
    LibraryTitle title_;
};

}  // namespace velmora::test
