// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registered music folders and the scans that may still store songs for
// them.
//
// Composer wiring (once, at start-up, before any scan or removal):
//   1. keep `registered_folders` (from the settings) alive for the whole run;
//   2. FolderRegistry registry(registered_folders, saver);  (a FolderListSaver)
//   3. hand `registry` to FolderScanner, FolderRemoval and ClearFolderMenu.
// The folder list is read and changed on the user-interface thread only;
// ScanTickets is the one part that scan workers use as well.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// A removal invalidates the running scans of its folder (or of all folders);
// such a scan must not store anything afterwards. A scan therefore commits
// through run_if_current, which holds the lock across the check and the
// commit, and a removal invalidates before it deletes: either the scan's rows
// are committed before the delete (and deleted by it) or they are never
// written. Thread-safe.
class ScanTickets {
public:
    struct Ticket {
        std::string folder;
        std::uint64_t folder_epoch = 0;
        std::uint64_t all_epoch = 0;
    };

    Ticket issue(const std::string& folder);
    bool is_current(const Ticket& ticket) const;
    // Waits for a commit under way, so that it is finished when this returns.
    void invalidate(const std::string& folder);
    void invalidate_all();
    // The two halves of the above, for a removal whose waiting is done on a
    // thread of its own: the epoch changes at once (never blocks), the wait
    // for a commit under way comes later.
    void bump(const std::string& folder);
    void bump_all();
    void wait_for_commit_under_way();
    // Runs `commit` only while the ticket is current; false when it was not
    // run. Exceptions of `commit` pass through.
    bool run_if_current(const Ticket& ticket, const std::function<void()>& commit);

private:
    bool current_locked(const Ticket& ticket) const;

    // mutex_ guards the epochs and is held only briefly, so that the
    // user-interface thread never waits behind a commit; commit_mutex_ is held
    // across a check and its commit (which may wait for the database's lock).
    mutable std::mutex mutex_;
    std::mutex commit_mutex_;
    std::uint64_t all_epoch_ = 0;
    std::map<std::string, std::uint64_t> folder_epochs_;
};

// Folder texts in the one form the list keeps: each lexically normalised (no
// repeated separators, no "." or ".." steps, no trailing separator but the
// root's), and each folder once, at its first place.
std::vector<std::string> normalized_folder_list(const std::vector<std::string>& folders);

// Writes the folder list out (the settings file) when it changed.
class FolderListSaver {
public:
    virtual ~FolderListSaver() = default;
    virtual void save_folder_list() = 0;
};

class FolderRegistry {
public:
    FolderRegistry(std::vector<std::string>& registered_folders, FolderListSaver& saver);

    const std::vector<std::string>& registered_folders() const { return folders_; }
    bool contains(const std::string& folder) const;

    // A scan's registration: appends the folder (normalised) when absent and
    // saves the settings. False (and no save) when it was registered already.
    bool register_folder(const std::string& folder);
    // Removal side: change the list only; the caller saves once afterwards.
    // Removes every entry equal to one of `texts`; true when one was removed.
    bool remove(const std::vector<std::string>& texts);
    void clear();
    void save_settings() const;

    ScanTickets& scan_tickets() const { return *tickets_; }
    // Workers keep the tickets alive for as long as they run.
    std::shared_ptr<ScanTickets> shared_scan_tickets() const { return tickets_; }

private:
    std::vector<std::string>& folders_;
    FolderListSaver& saver_;
    std::shared_ptr<ScanTickets> tickets_ = std::make_shared<ScanTickets>();
};

}  // namespace velmora
