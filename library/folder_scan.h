// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder scans: a worker thread per scan walks a music folder, reads the tags,
// covers and header categories of the audio files the database lacks or whose
// modification time or size changed, removes the rows of files that are gone,
// and stores it all in one transaction; its completion reloads the library on
// the user-interface thread and tells the library's listeners
// (library_events.h). The folder watch hands in quiet updates of parts of a
// folder, which follow the same rules without the overlay or loading title.
//
// Composer wiring, in this order:
//   1. FolderRegistry registry(registered_folders, save)    (folder_registry.h)
//   2. LibraryEvents events; subscribe the listeners in the order they are
//      to run (library_events.h)
//   3. FolderScanner scanner(song_library, registry, events,
//                            default_scan_readers(kakasi.get()));
//   4. toolbar "add folder" -> scanner.select_and_load_folder(chooser), the
//      chooser being the window's folder dialog (app/folder_dialog.h)
//   5. start-up: for each registered folder that exists, in order,
//      scanner.load_music_from_folder(folder)
//   6. optional: scanner.set_watch(watcher.watch_set()) so that the scan's
//      walk puts a watch on every folder it lists (folder_watcher.h)
// The scanner lives until the process ends: tasks queued by workers run on it
// and are dropped if it is destroyed first. Workers are detached and never
// keep the process alive; a scan that has not committed stores nothing.
#include <QString>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/audio_metadata.h"
#include "library/folder_registry.h"
#include "library/image_thumbnail.h"
#include "library/library_events.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "library/thread_poster.h"
#include "song/song.h"

class QObject;

namespace velmora {

class KakasiConverter;
class WatchSet;

inline constexpr const char* FOLDER_DIALOG_TITLE = "音楽フォルダを選択してください";
inline constexpr const char* LOADING_TITLE_STATE = "楽曲データを読み込み中...";
// A scan whose songs could not be stored says so in the title and prints one
// console line with the reason.
inline constexpr const char* STORE_FAILED_TITLE_STATE = "楽曲データの保存に失敗しました";
inline constexpr const char* STORE_ERROR_PREFIX = "楽曲データ保存エラー: ";
// The audio extensions are the listed extensions of the format table
// (listed_extensions() in formats/audio_formats.h).

// Returns the allocator's free memory to the system (after big batches of
// work on helper threads, whose arenas would keep it).
void release_free_memory();

// "<n>曲読み込み完了"
QString loaded_title_state(std::size_t song_count);

// True when the name's last extension, in lower case, is an audio extension.
bool is_audio_file_name(const std::string& file_name);

// Step 1 of a scan: no-break spaces become spaces, then the platform's
// normalisation.
std::string normalise_scan_path(const std::string& target_folder);

// The audio files under `folder` in walk order: the folder's own files, then
// each sub-folder's whole tree in turn, everything in the order the file
// system lists it. Links to folders are not followed; folders that cannot be
// listed are skipped. Only regular files (or links to them) are taken: a pipe
// or device named *.mp3 would block or never end when read. `keep_going` is
// asked between entries; the walk stops early when it says no.
std::vector<std::string> list_audio_files(const std::string& folder,
                                          const std::function<bool()>& keep_going = {});

// An audio file met by a walk, with its state from one stat.
struct FoundFile {
    std::string path;
    FileState state;
};
struct AudioWalk {
    std::vector<FoundFile> files;  // walk order
    // Folders that could not be listed (whole or in part) and files that could
    // not be stat'ed: nothing stored under them is taken for gone.
    std::vector<std::string> unlisted;
    std::vector<std::string> unstatable;
};
// The walk of list_audio_files with one stat per audio file and nothing read
// of its contents. `on_folder` is called for each folder before it is listed
// (a watch put on it then misses nothing created meanwhile).
// `on_folder` may be called from `threads` threads at once.
AudioWalk walk_audio_files(const std::string& folder, const std::function<bool()>& keep_going = {},
                           const std::function<void(const std::string& dir)>& on_folder = {},
                           unsigned threads = 1);

// The stat a scan compares with the stored state; no value when the file
// cannot be stat'ed. `gone` is set when it does not exist (as opposed to
// being unreadable for a moment).
std::optional<FileState> stat_file(const std::string& path, bool* gone = nullptr);

// A registered folder is there when it exists and holds at least one entry:
// an unplugged drive or a share that is down leaves either nothing or an
// empty mount point, and nothing of such a folder is taken for gone.
bool registered_folder_present(const std::string& folder);

// A part of a registered folder to look at again: a sub-folder's whole tree
// or one file.
struct SyncScope {
    std::string path;
    bool subtree = true;
    bool operator==(const SyncScope&) const = default;
};

// What a scan does with what it found against what is stored.
struct SyncPlan {
    std::vector<FoundFile> read_new;      // not stored: read and insert (walk order)
    std::vector<FoundFile> read_changed;  // stored with another state: read again, update in place
    std::vector<std::pair<std::string, FileState>> adopt;  // stored without a state: take it unread
    std::vector<std::string> maybe_gone;  // stored in scope, not found, not under an unlisted folder
};
// `in_scope` tells which stored paths the walk covered. The walk's files are
// looked up on up to `threads` threads; the lists keep walk order.
SyncPlan plan_sync(const AudioWalk& walk, const std::unordered_map<std::string, StoredFile>& stored,
                   const std::function<bool(const std::string& path)>& in_scope, unsigned threads = 1);

// How a scan hands its files (in walk order) to `threads` threads: the
// starts of runs of neighbouring files of one folder, then files.size().
// An album's tracks share their cover, so a thread keeps to one album while
// the others take other albums; handed out one by one, every thread met the
// same cover and waited for its one encoding. Runs are cut at a quarter of
// each thread's share, so every thread gets work.
std::vector<std::size_t> scan_work_runs(const std::vector<std::string>& files, unsigned threads);

// What a scan reads per file. Every function is called from worker threads,
// several files at once.
struct ScanFileReaders {
    // Tags and cover from one opening of the file.
    std::function<TagsAndCover(const std::string& path)> read_song_tags_and_cover;
    std::function<std::string(const std::string& cover_bytes)> encode_thumbnail;
    std::function<std::string(const std::string& album)> header_category;
    // Through a CoverThumbnailMemo per scan; off only to measure without it.
    bool reuse_cover_thumbnails = true;
};
// The real readers; `kakasi` may be null and must outlive every scan.
ScanFileReaders default_scan_readers(const KakasiConverter* kakasi);

// The thumbnails of the covers a scan met last. The tracks of an album carry
// the same picture, and tracks are read next to one another: each distinct
// cover is decoded and encoded once, by the first thread that meets it,
// while the others wait for its text. Keeps the last `capacity` covers.
class CoverThumbnailMemo {
public:
    explicit CoverThumbnailMemo(std::size_t capacity = 32);
    ~CoverThumbnailMemo();
    // The text is shared by every caller that met the same cover.
    SharedText thumbnail_of(const std::string& cover_bytes,
                            const std::function<std::string(const std::string&)>& encode);
    std::size_t encodes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One scan record of a file (the nine values of the insert), or no value when
// the file cannot be read at all: it is left for a later scan to store. With
// a memo the thumbnail of a cover already met is taken from it.
std::optional<SongRecord> make_scan_record(const std::string& file_path, const std::string& folder,
                                           const ScanFileReaders& readers,
                                           CoverThumbnailMemo* memo = nullptr);

// Asks the user for a folder to add.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or "" when the choice was cancelled.
    virtual std::string choose_folder(const QString& title) = 0;
};

class FolderScanner {
public:
    static constexpr int RELOAD_RETRY_MS = 250;

    // `threads_per_scan` 0 means one per hardware thread: each scan reads its
    // files in parallel and still stores them in walk order.
    FolderScanner(SongLibrary& library, FolderRegistry& registry, LibraryEvents& events,
                  ScanFileReaders readers, unsigned threads_per_scan = 0);
    ~FolderScanner();
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

    // The add-folder button: the chooser, then a scan of the chosen folder.
    void select_and_load_folder(FolderChooser& chooser);
    // Starts a scan and returns at once; does nothing for an empty text.
    void load_music_from_folder(const std::string& target_folder);
    // The hidden half of a start-up scan, begun while the library loads: the
    // walk (with its watches), the stored states and the plan, on a worker.
    // The next scan of the folder, if started while the ticket taken here
    // holds, uses them instead of walking again. Nothing of it shows or is
    // stored before that scan; the watch's updates wait until
    // end_prepared_scans, which also lets go of the walks not used.
    void prepare_scan(const std::string& target_folder);
    void end_prepared_scans();
    // A quiet update of parts of a registered folder (the watch, or its
    // periodic fallback): the scan's rules, no overlay, no loading title, no
    // registration. Updates run one at a time; scopes handed in meanwhile
    // are gathered into the next one.
    void update_folder(const std::string& folder, const std::vector<SyncScope>& scopes);
    bool is_updating() const { return update_running_; }

    // The playing song's file: while it plays, its row stays even when the
    // file is gone; once another path (or none) is held, a row kept so is
    // looked at again.
    void hold_playing_file(const std::optional<std::string>& path);

    void set_watch(std::shared_ptr<WatchSet> watch) { watch_ = std::move(watch); }

    // Every fifth new record of a scan hands a display-update request over;
    // counted for the tests.
    int display_update_requests() const { return display_update_requests_; }

    struct Job;
    struct Outcome;

private:
    static void _background_scan(Job job);
    void start_job(Job job);
    void start_next_update();
    // The tasks a worker hands over, run on the user-interface thread.
    void _register_folder(const std::string& folder, const ScanTickets::Ticket& ticket);
    void _process_display_updates();
    void _on_scan_finished(const Outcome& outcome);
    void _on_update_finished(const Outcome& outcome);
    void keep_deferred(const Outcome& outcome);
    // The completion's reload and the change event; with the database locked
    // elsewhere it gives up after a short wait and comes back after
    // RELOAD_RETRY_MS. When no rows were written since the last load, the
    // reload is left out (it would give the same list) and the event says so.
    void _reload_after_scan(ChangeCause cause);
    void add_reread_songs(SongsDiff& diff);
    // Files read again since the last reload (their rows were updated).
    std::unordered_set<std::string> reread_;

    SongLibrary& library_;
    FolderRegistry& registry_;
    LibraryEvents& events_;
    ScanFileReaders readers_;
    unsigned threads_per_scan_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<ThreadPoster> poster_;
    std::shared_ptr<WatchSet> watch_;
    std::optional<std::string> held_path_;
    // Rows of files that were gone while they played, by registered folder.
    std::vector<std::pair<std::string, std::string>> deferred_;
    bool update_running_ = false;
    // Folder -> scopes waiting for the next update, in arrival order.
    std::vector<std::pair<std::string, std::vector<SyncScope>>> pending_updates_;
    int display_update_requests_ = 0;
    struct Prepared;
    std::vector<Prepared> prepared_;
    bool hold_updates_ = false;
};

}  // namespace velmora
