// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/watch_set.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora {

namespace {

constexpr std::uint32_t DIR_EVENTS = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool under_or_same(const std::string& path, const std::string& dir) {
    return path == dir ||
           (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

WatchSet::WatchSet(std::size_t limit) : limit_(limit) { fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

WatchSet::~WatchSet() {
    if (fd_ >= 0) ::close(fd_);
}

void WatchSet::activate(const std::string& folder) {
    std::lock_guard lock(mutex_);
    active_.insert(folder);
}

void WatchSet::remove_folder_locked(const std::string& folder) {
    for (auto it = by_wd_.begin(); it != by_wd_.end();) {
        if (it->second.first == folder) {
            ::inotify_rm_watch(fd_, it->first);
            by_dir_.erase(it->second.second);
            it = by_wd_.erase(it);
        } else {
            ++it;
        }
    }
}

void WatchSet::deactivate(const std::optional<std::string>& folder) {
    std::lock_guard lock(mutex_);
    const std::vector<std::string> folders =
        folder ? std::vector<std::string>{*folder} : std::vector<std::string>(active_.begin(), active_.end());
    for (const auto& f : folders) {
        remove_folder_locked(f);
        active_.erase(f);
        given_up_.erase(f);
    }
}

void WatchSet::add_dir(const std::string& folder, const std::string& dir) {
    bool counted = false;
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0 || !active_.count(folder) || given_up_.count(folder)) return;
        // Directories being added count against the limit too, each once.
        if (limit_ && !by_dir_.count(dir) && !adding_.count(dir)) {
            if (by_wd_.size() + adding_.size() >= limit_) return give_up_locked(folder);
            adding_.insert(dir);
            counted = true;
        }
    }
    // The walk's threads call this for every folder they list: the kernel
    // call and the entry's copies are made outside the lock, which holds
    // only the two map updates (held across the call, the threads queued on
    // it and a walk of 100,000 folders took three times as long).
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), DIR_EVENTS);
    const int add_errno = errno;
    std::pair<std::string, std::string> entry{folder, dir};
    std::lock_guard lock(mutex_);
    if (counted) adding_.erase(dir);
    if (wd < 0) {
        // Half a tree watched would miss changes without saying so.
        if ((add_errno == ENOSPC || add_errno == ENOMEM) && !given_up_.count(folder)) give_up_locked(folder);
        return;  // a folder gone or unreadable meanwhile: its scan skips it too
    }
    auto old = by_wd_.find(wd);
    if (!active_.count(folder) || given_up_.count(folder)) {
        // Removed or given up meanwhile: the watch goes unless another entry holds it.
        if (old == by_wd_.end()) ::inotify_rm_watch(fd_, wd);
        return;
    }
    if (old != by_wd_.end() && old->second.second != dir) by_dir_.erase(old->second.second);
    by_dir_[dir] = wd;
    if (old != by_wd_.end())
        old->second = std::move(entry);
    else
        by_wd_.emplace(wd, std::move(entry));
}

void WatchSet::give_up_locked(const std::string& folder) {
    remove_folder_locked(folder);
    given_up_.insert(folder);
    newly_given_up_.push_back(folder);
}

void WatchSet::compact() {
    std::lock_guard lock(mutex_);
    std::unordered_map<int, std::pair<std::string, std::string>> by_wd(by_wd_.begin(), by_wd_.end());
    std::map<std::string, int> by_dir(by_dir_.begin(), by_dir_.end());
    by_wd_.swap(by_wd);
    by_dir_.swap(by_dir);
}

std::optional<std::pair<std::string, std::string>> WatchSet::lookup(int wd) const {
    std::lock_guard lock(mutex_);
    auto it = by_wd_.find(wd);
    if (it == by_wd_.end()) return std::nullopt;
    return it->second;
}

void WatchSet::forget(int wd) {
    std::lock_guard lock(mutex_);
    auto it = by_wd_.find(wd);
    if (it == by_wd_.end()) return;
    auto d = by_dir_.find(it->second.second);
    if (d != by_dir_.end() && d->second == wd) by_dir_.erase(d);
    by_wd_.erase(it);
}

void WatchSet::forget_under(const std::string& dir) {
    std::lock_guard lock(mutex_);
    for (auto it = by_dir_.lower_bound(dir);
         it != by_dir_.end() && it->first.compare(0, dir.size(), dir) == 0;) {
        if (!under_or_same(it->first, dir)) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(fd_, it->second);
        by_wd_.erase(it->second);
        it = by_dir_.erase(it);
    }
}

std::vector<std::string> WatchSet::take_given_up() {
    std::lock_guard lock(mutex_);
    return std::exchange(newly_given_up_, {});
}

bool WatchSet::is_given_up(const std::string& folder) const {
    std::lock_guard lock(mutex_);
    return given_up_.count(folder) != 0;
}

std::vector<std::string> WatchSet::active_folders() const {
    std::lock_guard lock(mutex_);
    return {active_.begin(), active_.end()};
}

std::size_t WatchSet::watch_count() const {
    std::lock_guard lock(mutex_);
    return by_wd_.size();
}

}  // namespace velmora
