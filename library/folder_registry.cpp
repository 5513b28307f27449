// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/folder_registry.h"

#include <algorithm>
#include <unordered_set>

#include "library/path_utils.h"

namespace velmora {

// Decides whether a scan may still store its songs, and edits the folder list it was given by
// reference. A ticket copies two counters, one for its folder and one for all folders; bumping
// either makes the ticket stale for good. Folders are matched by exact text, so tickets and bumps
// must spell them alike.
ScanTickets::Ticket ScanTickets::issue(const std::string& folder) {
    std::lock_guard lock(mutex_);
    auto it = folder_epochs_.find(folder);
    return Ticket{folder, it == folder_epochs_.end() ? 0 : it->second, all_epoch_};
}

bool ScanTickets::current_locked(const Ticket& ticket) const {
    if (ticket.all_epoch != all_epoch_) return false;
    auto it = folder_epochs_.find(ticket.folder);
    // A folder never bumped counts as epoch 0; its first bump stores 1, so a ticket issued before
    // it no longer matches.
    return (it == folder_epochs_.end() ? 0 : it->second) == ticket.folder_epoch;
}

bool ScanTickets::is_current(const Ticket& ticket) const {
    std::lock_guard lock(mutex_);
    return current_locked(ticket);
}

void ScanTickets::bump(const std::string& folder) {
    std::lock_guard lock(mutex_);
    ++folder_epochs_[folder];
}

void ScanTickets::bump_all() {
    std::lock_guard lock(mutex_);
    ++all_epoch_;
}

void ScanTickets::wait_for_commit_under_way() { std::lock_guard lock(commit_mutex_); }

void ScanTickets::invalidate(const std::string& folder) {
    // The bump must come first: after a wait alone, another commit could still pass its check with
    // the old epoch.
    bump(folder);
    wait_for_commit_under_way();
}

void ScanTickets::invalidate_all() {
    bump_all();
    wait_for_commit_under_way();
}

bool ScanTickets::run_if_current(const Ticket& ticket, const std::function<void()>& commit) {
    // A commit that passed the check before an invalidation finishes before
    // that invalidation returns; one that checks after it does not run.
    std::lock_guard commit_lock(commit_mutex_);
    // The check releases mutex_ before the commit runs, so a bump never waits for it. `commit`
    // must not invalidate or call back here: commit_mutex_ is not recursive.
    if (!is_current(ticket)) return false;
    commit();
    return true;
}

std::vector<std::string> normalized_folder_list(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& f : folders) {
        // An empty text names no folder (it would normalise to ".", the
        // working directory); it is kept as it is.
        std::string n = f.empty() ? f : normalize_path(f);
        // The set takes a copy, so `n` can still be moved; "/a//b" after "/a/b" is dropped.
        if (seen.insert(n).second) out.push_back(std::move(n));
    }
    return out;
}

FolderRegistry::FolderRegistry(std::vector<std::string>& registered_folders, FolderListSaver& saver)
    : folders_(registered_folders), saver_(saver) {}

bool FolderRegistry::contains(const std::string& folder) const {
    return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

bool FolderRegistry::register_folder(const std::string& folder) {
    const std::string normalised = normalize_path(folder);
    // Compared after normalising, since contains() matches exact text only.
    if (contains(normalised)) return false;
    folders_.push_back(normalised);
    save_settings();
    return true;
}

bool FolderRegistry::remove(const std::vector<std::string>& texts) {
    auto end = std::remove_if(folders_.begin(), folders_.end(), [&](const std::string& f) {
        return std::find(texts.begin(), texts.end(), f) != texts.end();
    });
    // Read before erase(), which invalidates `end`.
    bool removed = end != folders_.end();
    folders_.erase(end, folders_.end());
    return removed;
}

void FolderRegistry::clear() { folders_.clear(); }

void FolderRegistry::save_settings() const { saver_.save_folder_list(); }

}  // namespace velmora
