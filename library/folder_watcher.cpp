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
        connect(timer.get(), &QTimer::timeout, this, [this, folder] {
            scanner_.update_folder(folder, {SyncScope{folder, true}});
        });
        timer->start(timing_.rescan_period);
        rescans_[folder] = std::move(timer);
    }
}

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
        const ssize_t n = ::read(watches_->fd(), buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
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
            const std::string name = ev->name;
            const std::string path = join_path(dir, name);
            if (ev->mask & IN_ISDIR) {
                if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) watches_->forget_under(path);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) {
                    note(folder, {path, true});
                    any = true;
                }
            } else if (is_audio_file_name(name)) {
                note(folder, {path, false});
                any = true;
            }
        }
    }
    if (!any) return;
    const auto now = std::chrono::steady_clock::now();
    if (!first_event_) first_event_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_event_);
    quiet_timer_.start(
        std::max(std::chrono::milliseconds(0), std::min(timing_.quiet, timing_.longest - waited)));
}

void FolderWatcher::flush() {
    first_event_.reset();
    report_given_up();
    auto gathered = std::exchange(gathered_, {});
    for (auto& [folder, scopes] : gathered)
        if (!watches_->is_given_up(folder)) scanner_.update_folder(folder, scopes);
}

}  // namespace velmora
