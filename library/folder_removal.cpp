// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/folder_removal.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <mutex>
#include <thread>

#include "library/folder_scan.h"
#include "library/path_utils.h"
#include "library/text_utils.h"
#include "library/thread_poster.h"

namespace velmora {

std::string shorten_folder_label(const std::string& path) {
    if (code_point_count(path) <= FOLDER_LABEL_LIMIT) return path;
    return "..." + last_code_points(path, FOLDER_LABEL_LIMIT - 3);
}

std::vector<FolderMenuEntry> clear_folder_menu_entries(const std::vector<std::string>& registered_folders) {
    using K = FolderMenuEntry::Kind;
    if (registered_folders.empty()) return {{K::Disabled, NO_FOLDER_ENTRY, {}}};
    std::vector<FolderMenuEntry> out;
    for (const auto& f : registered_folders) out.push_back({K::Folder, shorten_folder_label(f), f});
    if (registered_folders.size() > 1) {
        out.push_back({K::Separator, {}, {}});
        out.push_back({K::RemoveAll, REMOVE_ALL_ENTRY, {}});
    }
    return out;
}

FolderRemoval::FolderRemoval(SongLibrary& library, FolderRegistry& registry, LibraryEvents& events)
    : library_(library),
      registry_(registry),
      events_(events),
      context_(std::make_unique<QObject>()),
      poster_(std::make_shared<ThreadPoster>(context_.get())) {}

FolderRemoval::~FolderRemoval() {
    poster_->detach();
    context_.reset();
}

void FolderRemoval::delete_rows(const SongDatabase& db, bool all, const std::string& normalised) {
    if (all)
        db.delete_all();  // S8
    else
        db.delete_folder(normalised);  // S7
}

bool FolderRemoval::remove_registered_folder(const std::optional<std::string>& target_folder) {
    const std::string normalised = target_folder ? normalize_path(*target_folder) : std::string();
    // First stop running scans of the folder from storing anything: a commit
    // under way finishes before this returns, and the delete below takes its rows.
    if (target_folder)
        registry_.scan_tickets().invalidate(normalised);
    else
        registry_.scan_tickets().invalidate_all();

    try {
        delete_rows(library_.db(), !target_folder, normalised);
    } catch (const std::exception&) {
        // Not deleted (e.g. locked beyond the busy wait): the folder stays
        // registered, so the list and the database still agree.
        return false;
    }
    finish(target_folder, normalised);
    return true;
}

void FolderRemoval::start_removal(const std::optional<std::string>& target_folder,
                                  std::function<void(bool)> done) {
    const std::string normalised = target_folder ? normalize_path(*target_folder) : std::string();
    // The scans of the folder lose their right to store now; waiting for a
    // commit under way is the thread's part.
    ScanTickets& tickets = registry_.scan_tickets();
    if (target_folder)
        tickets.bump(normalised);
    else
        tickets.bump_all();
    auto run = [db = library_.db(), all = !target_folder, normalised,
                tickets = registry_.shared_scan_tickets(), poster = poster_, this, target_folder,
                done = std::move(done)] {
        tickets->wait_for_commit_under_way();
        bool ok = true;
        try {
            delete_rows(db, all, normalised);
        } catch (const std::exception&) {
            ok = false;  // nothing changes: the list and the database still agree
        }
        poster->post([this, ok, target_folder, normalised, done] {
            if (ok) finish(target_folder, normalised);
            if (done) done(ok);
        });
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        if (done) done(false);
    }
}

void FolderRemoval::finish(const std::optional<std::string>& target_folder, const std::string& normalised) {
    if (target_folder) {
        // The entry as shown (it may come unnormalised from the settings) and
        // its normalised form.
        registry_.remove({*target_folder, normalised});
    } else {
        registry_.clear();
    }
    events_.folder_removed(target_folder);
    registry_.save_settings();
    reload_and_refresh();
}

void FolderRemoval::reload_and_refresh() {
    try {
        library_.load_songs_from_db(SongDatabase::UI_BUSY_TIMEOUT_MS);
    } catch (const DatabaseBusy&) {
        QTimer::singleShot(FolderScanner::RELOAD_RETRY_MS, context_.get(), [this] { reload_and_refresh(); });
        return;
    } catch (const std::exception&) {
        return;  // removed; the views keep the old library until the next reload
    }
    LibraryChange change;
    change.cause = ChangeCause::REMOVAL;
    change.songs = library_.last_diff();
    change.song_count = library_.all_songs_data().size();
    events_.library_changed(change);
}

}  // namespace velmora
