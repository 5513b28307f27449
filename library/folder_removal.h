// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder removal: the entries of the folder-removal menu and the unregistering of one folder
// (its rows deleted) or of all folders (the whole library deleted).
//
// Composer wiring, after the FolderRegistry (folder_registry.h):
//   FolderRemoval removal(song_library, registry, events);
//   It tells the library's listeners (library_events.h), on the
//   user-interface thread, in this order:
//     on_folder_removed  -> (remove-all only) stop playback; empty
//                           tree_photo_cache and album_grid_image_cache
//     (the settings are saved here through the registry's save callback,
//     then the library is reloaded from the database)
//     on_library_changed -> the general refresh, then the title
//   The menu itself is views/clear_folder_menu.h; it is given the removal as
//   its FolderRemover.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/folder_registry.h"
#include "library/library_events.h"
#include "library/song_library.h"
#include "library/thread_poster.h"

class QObject;

namespace velmora {

inline constexpr const char* NO_FOLDER_ENTRY = "(登録中のフォルダなし)";
inline constexpr const char* REMOVE_ALL_ENTRY = "\u26A0\uFE0F すべてのフォルダを解除";
inline constexpr const char* NO_FOLDER_TITLE_STATE = "フォルダ未選択";
inline constexpr std::size_t FOLDER_LABEL_LIMIT = 35;

// The path itself up to 35 code points, else "..." and its last 32.
std::string shorten_folder_label(const std::string& path);

struct FolderMenuEntry {
    enum class Kind { Folder, Disabled, Separator, RemoveAll };
    Kind kind = Kind::Folder;
    std::string label;
    std::string folder;  // Folder entries: the registered path to remove
    bool operator==(const FolderMenuEntry&) const = default;
};

// The menu's entries, in order, for the registered folders.
std::vector<FolderMenuEntry> clear_folder_menu_entries(const std::vector<std::string>& registered_folders);

// What the folder-removal menu asks for: one folder removed, or every folder
// with no value.
class FolderRemover {
public:
    virtual ~FolderRemover() = default;
    virtual void remove_folder(const std::optional<std::string>& folder) = 0;
};

class FolderRemoval : public FolderRemover {
public:
    FolderRemoval(SongLibrary& library, FolderRegistry& registry, LibraryEvents& events);
    ~FolderRemoval();
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

    // With a folder: unregisters it and deletes its rows (S7); with no value:
    // stops playback, unregisters every folder and deletes every row (S8).
    // The folder list changes and is saved only after the delete has
    // committed; when the database cannot be written nothing changes and the
    // result is false.
    bool remove_registered_folder(const std::optional<std::string>& target_folder);
    // The same, with the delete (which waits up to 5 s for a lock held
    // elsewhere) on a thread of its own, so that the window never waits for
    // it; the rest runs on the user-interface thread once the delete is done,
    // and `done`, if given, gets the result then. Needs the event loop.
    void start_removal(const std::optional<std::string>& target_folder, std::function<void(bool)> done = {});
    // The menu's choice: start_removal without a completion.
    void remove_folder(const std::optional<std::string>& folder) override { start_removal(folder); }

private:
    // S7 or S8; throws when the database cannot be written.
    static void delete_rows(const SongDatabase& db, bool all, const std::string& normalised);
    // Everything after a delete that has committed.
    void finish(const std::optional<std::string>& target_folder, const std::string& normalised);
    // The reload gives up after a short wait on a locked database and comes back.
    void reload_and_refresh();

    SongLibrary& library_;
    FolderRegistry& registry_;
    LibraryEvents& events_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<ThreadPoster> poster_;
};

}  // namespace velmora
