// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inotify watches of the registered folders: put on each directory by the
// scan's walk as it lists it (folder_scan.h), read by the folder watcher
// (folder_watcher.h).
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The watches, used by the watcher on the user-interface thread and by scan
// workers as they walk. Thread-safe.
class WatchSet {
public:
    // `limit`: at most that many watches (0: as many as the kernel allows).
    explicit WatchSet(std::size_t limit = 0);
    ~WatchSet();
    WatchSet(const WatchSet&) = delete;
    WatchSet& operator=(const WatchSet&) = delete;

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Watches are put on a folder's directories only while it is active.
    void activate(const std::string& folder);
    // Removes the folder's watches; with no value, every folder's.
    void deactivate(const std::optional<std::string>& folder);
    // Watches `dir` of the active `folder`. At the limit the folder is given
    // up: its watches are removed and take_given_up() names it once.
    void add_dir(const std::string& folder, const std::string& dir);
    // Copies the entries into fresh memory. A walk's threads put them among
    // their own short-lived paths, and one live entry on each page keeps the
    // freed pages around it resident; the scan calls this once those are gone.
    void compact();
    // The folder and directory of a watch.
    std::optional<std::pair<std::string, std::string>> lookup(int wd) const;
    // The kernel dropped the watch (IN_IGNORED).
    void forget(int wd);
    // A directory moved away or deleted: its watches and those below go.
    void forget_under(const std::string& dir);
    std::vector<std::string> take_given_up();
    bool is_given_up(const std::string& folder) const;
    std::vector<std::string> active_folders() const;
    std::size_t watch_count() const;

private:
    void remove_folder_locked(const std::string& folder);
    void give_up_locked(const std::string& folder);

    int fd_ = -1;
    std::size_t limit_;
    // With a limit: directories between the two locked parts of add_dir.
    std::set<std::string> adding_;
    mutable std::mutex mutex_;
    std::unordered_map<int, std::pair<std::string, std::string>> by_wd_;
    std::map<std::string, int> by_dir_;
    std::set<std::string> active_;
    std::set<std::string> given_up_;
    std::vector<std::string> newly_given_up_;
};

}  // namespace velmora
