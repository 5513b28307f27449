// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place to follow the library from: the scans, the folder watch and
// the folder removal tell every subscribed LibraryListener, in the order of
// subscription, what they have just done. The library names no view; the
// general refresh, the grid, the now-playing displays, MPRIS and the window
// title subscribe like any later add-on.
//
// Events are told on the thread the scanner and the removal were made on
// (in the program, the user-interface thread); a listener with work for
// another thread posts it there itself.
//   A scan (add-folder button or start-up):
//     on_scan_started, [on_folder_registered], on_scan_finished (before the
//     reload), on_library_changed (after it; cause SCAN).
//   A watch update: on_library_changed (cause WATCH) alone: no overlay and
//     no loading title.
//   A removal: on_folder_removed (before the settings save and the reload),
//     on_library_changed (cause REMOVAL).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/song.h"

namespace velmora {

enum class ChangeCause { SCAN, WATCH, REMOVAL };

// What a reload changed, by id: `added` and `changed` are ids of the new
// all_songs_data, `removed` the records that left it.
struct SongsDiff {
    std::vector<std::int64_t> added;
    std::vector<std::int64_t> changed;
    std::vector<Song> removed;
    bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
};

struct LibraryChange {
    ChangeCause cause = ChangeCause::SCAN;
    // False when the rows were as loaded and no reload was made: only the
    // folder list can differ.
    bool reloaded = true;
    SongsDiff songs;
    std::size_t song_count = 0;
    bool is_changed(std::int64_t id) const {
        return std::find(songs.changed.begin(), songs.changed.end(), id) != songs.changed.end();
    }
};

struct ScanFinished {
    std::string folder;
    // Why the scan's songs could not be stored, if they could not.
    std::optional<std::string> store_error;
};

class LibraryListener {
public:
    virtual ~LibraryListener() = default;
    virtual void on_scan_started(const std::string& /*folder*/) {}
    virtual void on_scan_finished(const ScanFinished&) {}
    virtual void on_folder_registered(const std::string& /*folder*/) {}
    // One folder, or every folder (no value).
    virtual void on_folder_removed(const std::optional<std::string>& /*folder*/) {}
    virtual void on_library_changed(const LibraryChange&) {}
};

class LibraryEvents {
public:
    void add_listener(LibraryListener* l) { listeners_.push_back(l); }
    void remove_listener(LibraryListener* l) {
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
    }

    void scan_started(const std::string& folder) const {
        for (auto* l : listeners_) l->on_scan_started(folder);
    }
    void scan_finished(const ScanFinished& f) const {
        for (auto* l : listeners_) l->on_scan_finished(f);
    }
    void folder_registered(const std::string& folder) const {
        for (auto* l : listeners_) l->on_folder_registered(folder);
    }
    void folder_removed(const std::optional<std::string>& folder) const {
        for (auto* l : listeners_) l->on_folder_removed(folder);
    }
    void library_changed(const LibraryChange& c) const {
        for (auto* l : listeners_) l->on_library_changed(c);
    }

private:
    std::vector<LibraryListener*> listeners_;
};

}  // namespace velmora
