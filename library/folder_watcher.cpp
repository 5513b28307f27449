// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "library/path_utils.h"

namespace velmora {

namespace {

// Turns inotify events on music folders into quiet updates of the parts affected. WatchSet maps
// watch descriptors to directories and back under one mutex, since scan threads may add watches
// while events are being read. A folder has to be activated before add_dir takes its directories;
// once a watch is refused for lack of room, the whole folder is given up and read again on a
// timer. read_events drains the queue and gathers scopes per folder, and flush hands them to the
// scanner after a quiet spell.
constexpr std::uint32_t DIR_EVENTS = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The '/' check keeps siblings apart: "/m/ab" starts with "/m/a" but is not under it.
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

// The caller holds mutex_. Each removal makes the kernel queue an IN_IGNORED event, for which
// forget() then finds no entry and returns.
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
    // A copy, because the loop erases from active_. No folder given means all active ones.
    const std::vector<std::string> folders =
        folder ? std::vector<std::string>{*folder} : std::vector<std::string>(active_.begin(), active_.end());
    for (const auto& f : folders) {
        remove_folder_locked(f);
        active_.erase(f);
        given_up_.erase(f);
    }
}

void WatchSet::add_dir(const std::string& folder, const std::string& dir) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !active_.count(folder) || given_up_.count(folder)) return;
    // A directory already watched passes the limit check: adding it again normally returns its
    // present descriptor and takes no new room.
    const bool known = by_dir_.count(dir) != 0;
    int wd = -1;
    if (!known && limit_ && by_wd_.size() >= limit_) {
        // Reaching the set's own limit takes the same path as a refusal by the kernel. With a
        // limit of 2 and two watches held, a third directory makes its folder lose all its
        // watches. A limit of 0 means no check here.
        errno = ENOSPC;
    } else {
        wd = ::inotify_add_watch(fd_, dir.c_str(), DIR_EVENTS);
    }
    if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) {
            // Half a tree watched would miss changes without saying so.
            remove_folder_locked(folder);
            given_up_.insert(folder);
            newly_given_up_.push_back(folder);
        }
        return;  // a folder gone or unreadable meanwhile: its scan skips it too
    }
    // inotify gives one descriptor per inode, so a directory met under a new path, say after a
    // rename, comes back with its old descriptor. The old path's entry has to go, or both paths
    // would claim it.
    auto old = by_wd_.find(wd);
    if (old != by_wd_.end() && old->second.second != dir) by_dir_.erase(old->second.second);
    by_wd_[wd] = {folder, dir};
    by_dir_[dir] = wd;
}

// Copies both maps into newly allocated ones with the same contents; the old nodes are freed on
// return, before the lock is released.
void WatchSet::compact() {
    std::lock_guard lock(mutex_);
    std::unordered_map<int, std::pair<std::string, std::string>> by_wd(by_wd_.begin(), by_wd_.end());
    std::map<std::string, int> by_dir(by_dir_.begin(), by_dir_.end());
    by_wd_.swap(by_wd);
    by_dir_.swap(by_dir);
}

// Returns a copy, so the caller can use the names after the lock is released, whatever other
// threads erase.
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
    // A directory deleted and created again may already have a new descriptor. If "/m/a" went from
    // 5 to 9, the late IN_IGNORED for 5 must leave the entry pointing at 9.
    if (d != by_dir_.end() && d->second == wd) by_dir_.erase(d);
    by_wd_.erase(it);
}

// A watch follows its inode, so a tree moved away would go on reporting under its old paths unless
// its watches are removed here.
void WatchSet::forget_under(const std::string& dir) {
    std::lock_guard lock(mutex_);
    // Paths sharing the prefix are neighbours in the sorted map, but not all are inside dir:
    // "/m/a-b" sorts between "/m/a" and "/m/a/x", so such a path is stepped over rather than
    // ending the loop.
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

// Empties the list, so each giving-up is handed out once; given_up_ keeps the lasting state.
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

FolderWatcher::FolderWatcher(FolderScanner& scanner, Timing timing, std::size_t watch_limit)
    : scanner_(scanner), timing_(timing), watches_(std::make_shared<WatchSet>(watch_limit)) {
    quiet_timer_.setSingleShot(true);
    connect(&quiet_timer_, &QTimer::timeout, this, [this] { flush(); });
    if (watches_->is_open()) {
        notifier_ = new QSocketNotifier(watches_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { read_events(); });
    }
}

FolderWatcher::~FolderWatcher() = default;

std::vector<std::string> FolderWatcher::unwatched_folders() const {
    std::vector<std::string> out;
    for (const auto& [f, t] : rescans_) out.push_back(f);
    return out;
}

void FolderWatcher::on_scan_started(const std::string& folder) {
    // add_dir compares folders as exact text and ignores inactive ones, so this has to run, with
    // the normalised path, before the walk adds its first directory.
    watches_->activate(normalise_scan_path(folder));
}

void FolderWatcher::on_folder_removed(const std::optional<std::string>& folder) {
    const std::optional<std::string> normalised =
        folder ? std::optional<std::string>(normalize_path(*folder)) : std::nullopt;
    watches_->deactivate(normalised);
    for (auto it = rescans_.begin(); it != rescans_.end();) {
        if (!normalised || it->first == *normalised || it->first == *folder)
            it = rescans_.erase(it);
        else
            ++it;
    }
    // Scopes still waiting are dropped too, or the next flush would ask for an update of a folder
    // just removed.
    for (auto it = gathered_.begin(); it != gathered_.end();) {
        if (!normalised || it->first == *normalised)
            it = gathered_.erase(it);
        else
            ++it;
    }
}

void FolderWatcher::report_given_up() {
    for (const std::string& folder : watches_->take_given_up()) {
        if (rescans_.count(folder)) continue;
        std::cout << WATCH_ERROR_PREFIX << folder
                  << ": fs.inotify.max_user_watches is too small; read again every "
                  << std::chrono::duration_cast<std::chrono::seconds>(timing_.rescan_period).count() << " s"
                  << std::endl;
        auto timer = std::make_unique<QTimer>();
        // The timer repeats until on_folder_removed erases it. The folder is captured by value
        // because the callback outlives this loop.
        connect(timer.get(), &QTimer::timeout, this, [this, folder] {
            scanner_.update_folder(folder, {SyncScope{folder, true}});
        });
        timer->start(timing_.rescan_period);
        rescans_[folder] = std::move(timer);
    }
}

// Keeps folders and scopes in order of arrival and drops exact repeats, so ten writes to one track
// give one scope.
void FolderWatcher::note(const std::string& folder, SyncScope scope) {
    auto it =
        std::find_if(gathered_.begin(), gathered_.end(), [&](const auto& g) { return g.first == folder; });
    if (it == gathered_.end()) {
        gathered_.emplace_back(folder, std::vector<SyncScope>{});
        it = std::prev(gathered_.end());
    }
    if (std::find(it->second.begin(), it->second.end(), scope) == it->second.end())
        it->second.push_back(std::move(scope));
}

void FolderWatcher::read_events() {
    alignas(inotify_event) char buf[64 * 1024];
    bool any = false;
    for (;;) {
        // The descriptor is non-blocking: the loop reads until nothing is queued, and read() then
        // returns -1 instead of waiting.
        const ssize_t n = ::read(watches_->fd(), buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // Advanced before any continue below, so that a skipped event cannot be read again
            // forever. The name's length varies, padding included.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            // Tested before the lookup, as an overflow event carries descriptor -1 and belongs to
            // no directory.
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: every watched folder is read again.
                for (const auto& f : watches_->active_folders())
                    if (!watches_->is_given_up(f)) note(f, {f, true});
                any = true;
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                watches_->forget(ev->wd);
                continue;
            }
            const auto where = watches_->lookup(ev->wd);
            if (!where || ev->len == 0) continue;  // the folder itself: its parent tells
            const auto& [folder, dir] = *where;
            // ev->len counts padding, so the name is taken up to its terminating NUL.
            const std::string name = ev->name;
            const std::string path = join_path(dir, name);
            if (ev->mask & IN_ISDIR) {
                if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) watches_->forget_under(path);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) {
                    note(folder, {path, true});
                    any = true;
                }
            } else if (is_audio_file_name(name)) {
                // Created, rewritten, moved or deleted, the file gives the same scope; the update
                // finds out which by looking at the disk.
                note(folder, {path, false});
                any = true;
            }
        }
    }
    if (!any) return;
    const auto now = std::chrono::steady_clock::now();
    if (!first_event_) first_event_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_event_);
    // Each batch restarts the wait, but never beyond timing_.longest after the first event. With
    // quiet 2 s and longest 10 s, events 9 s in leave 1 s; at 11 s the difference is negative and
    // the wait becomes 0.
    quiet_timer_.start(
        std::max(std::chrono::milliseconds(0), std::min(timing_.quiet, timing_.longest - waited)));
}

void FolderWatcher::flush() {
    // Cleared so that the next event opens a new waiting period instead of counting from this one.
    first_event_.reset();
    report_given_up();
    // Taken out first, so that anything noted from here on goes into a fresh list. Folders given
    // up are skipped below, as their timer reads them whole.
    auto gathered = std::exchange(gathered_, {});
    for (auto& [folder, scopes] : gathered)
        if (!watches_->is_given_up(folder)) scanner_.update_folder(folder, scopes);
}

}  // namespace velmora
