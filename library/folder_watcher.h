// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watching the registered folders while the program runs (inotify): every
// folder of a registered tree carries a watch, put on it by the scan's walk
// as it lists the folder; created, written, deleted and moved files and
// folders become scopes of a quiet update of the scanner (folder_scan.h),
// gathered for a moment so that a copy of many files is one update.
// Idle, it costs nothing: the descriptor is read only when the kernel has
// events.
//
// Where the kernel's watch limit (fs.inotify.max_user_watches) is too small
// for a folder, its watches are given up, one console line names it, and
// the folder is read again every few minutes instead.
//
// Composer wiring: build it after the scanner, scanner.set_watch(watch_set()),
// and subscribe it to the library events (it starts watching a folder when
// its scan starts and stops when the folder is removed).
#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/folder_scan.h"
#include "library/library_events.h"

class QSocketNotifier;

namespace velmora {

inline constexpr const char* WATCH_ERROR_PREFIX = "フォルダ監視エラー: ";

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

    int fd_ = -1;
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::unordered_map<int, std::pair<std::string, std::string>> by_wd_;
    std::map<std::string, int> by_dir_;
    std::set<std::string> active_;
    std::set<std::string> given_up_;
    std::vector<std::string> newly_given_up_;
};

class FolderWatcher : public QObject, public LibraryListener {
public:
    struct Timing {
        // Events are gathered until none came for `quiet`, at most `longest`.
        std::chrono::milliseconds quiet{300};
        std::chrono::milliseconds longest{1000};
        // A folder that cannot be watched is read again this often.
        std::chrono::milliseconds rescan_period{std::chrono::minutes(3)};
    };

    FolderWatcher(FolderScanner& scanner, Timing timing, std::size_t watch_limit = 0);
    explicit FolderWatcher(FolderScanner& scanner) : FolderWatcher(scanner, Timing{}) {}
    ~FolderWatcher() override;

    std::shared_ptr<WatchSet> watch_set() const { return watches_; }
    // Folders whose watches were given up, read again periodically.
    std::vector<std::string> unwatched_folders() const;

    void on_scan_started(const std::string& folder) override;
    void on_scan_finished(const ScanFinished&) override { report_given_up(); }
    void on_folder_removed(const std::optional<std::string>& folder) override;
    void on_library_changed(const LibraryChange&) override { report_given_up(); }

private:
    void read_events();
    void note(const std::string& folder, SyncScope scope);
    void flush();
    void report_given_up();

    FolderScanner& scanner_;
    Timing timing_;
    std::shared_ptr<WatchSet> watches_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer quiet_timer_;
    std::optional<std::chrono::steady_clock::time_point> first_event_;
    std::vector<std::pair<std::string, std::vector<SyncScope>>> gathered_;
    std::map<std::string, std::unique_ptr<QTimer>> rescans_;
};

}  // namespace velmora
