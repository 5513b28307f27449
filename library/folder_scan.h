// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder scans: a worker thread per scan walks a music folder, reads the tags,
// covers and header categories of the audio files the database lacks, and
// stores them in one transaction; its completion refreshes the program on the
// user-interface thread.
//
// Composer wiring, in this order:
//   1. FolderRegistry registry(registered_folders, save)    (folder_registry.h)
//   2. LoadingOverlay overlay(window.loading_canvas)       (views/loading_overlay.h)
//   3. FolderScanner scanner(song_library, registry, hooks,
//                            default_scan_readers(kakasi.get()));
//      hooks, all called on the user-interface thread:
//        choose_folder        -> choose_folder_with_dialog(&window, title)  (app/folder_dialog.h)
//        set_title_state      -> window.set_title_state (APP_NAME + " - " + text)
//        show_loading_overlay -> overlay.show_loading_overlay()
//        hide_loading_overlay -> overlay.hide_loading_overlay()
//        update_filter_combo_values, preload_album_images_bg,
//        is_album_grid_shown, render_album_grid   (views)
//        process_display_updates                   (optional, may stay empty)
//   4. toolbar "add folder" -> scanner.select_and_load_folder()
//   5. start-up: for each registered folder that exists, in order,
//      scanner.load_music_from_folder(folder)
// The scanner lives until the process ends: tasks queued by workers run on it
// and are dropped if it is destroyed first. Workers are detached and never
// keep the process alive; a scan that has not committed stores nothing.
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/audio_metadata.h"
#include "library/cover_reader.h"
#include "library/folder_registry.h"
#include "library/image_thumbnail.h"
#include "library/song.h"
#include "library/song_library.h"
#include "library/ui_poster.h"

class QObject;

namespace velmora {

class KakasiConverter;

inline constexpr const char* FOLDER_DIALOG_TITLE = "音楽フォルダを選択してください";
inline constexpr const char* LOADING_TITLE_STATE = "楽曲データを読み込み中...";
// A scan whose songs could not be stored says so in the title and prints one
// console line with the reason.
inline constexpr const char* STORE_FAILED_TITLE_STATE = "楽曲データの保存に失敗しました";
inline constexpr const char* STORE_ERROR_PREFIX = "楽曲データ保存エラー: ";
// The audio extensions are the listed extensions of the format table
// (listed_extensions() in audio_formats.h).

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
    std::function<TagRecord(const std::string& path)> read_song_tags;
    CoverReader extract_image_data;
    std::function<std::string(const std::string& cover_bytes)> encode_thumbnail;
    std::function<std::string(const std::string& album)> header_category;
    // Optional: the first two from one opening of the file; used instead of
    // them when set (default_scan_readers sets it: clear it when replacing
    // either of the two).
    std::function<TagsAndCover(const std::string& path)> read_song_tags_and_cover;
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

struct ScanHooks {
    // Returns the chosen folder, or "" when the dialog was cancelled.
    std::function<std::string(const QString& title)> choose_folder;
    std::function<void(const QString& state)> set_title_state;
    std::function<void()> show_loading_overlay;
    std::function<void()> hide_loading_overlay;
    std::function<void()> update_filter_combo_values;
    std::function<void()> preload_album_images_bg;
    std::function<bool()> is_album_grid_shown;
    std::function<void()> render_album_grid;
    // Optional: refreshes only the folder menu, for a completion whose scan
    // left the library as it was loaded.
    std::function<void()> update_clear_folder_menu;
    // Every fifth new record of a scan; optional.
    std::function<void()> process_display_updates;
};

class FolderScanner {
public:
    static constexpr int RELOAD_RETRY_MS = 250;

    // `threads_per_scan` 0 means one per hardware thread: each scan reads its
    // files in parallel and still stores them in walk order.
    FolderScanner(SongLibrary& library, FolderRegistry& registry, ScanHooks hooks, ScanFileReaders readers,
                  unsigned threads_per_scan = 0);
    ~FolderScanner();
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

    // The add-folder button: the chooser, then a scan of the chosen folder.
    void select_and_load_folder();
    // Starts a scan and returns at once; does nothing for an empty text.
    void load_music_from_folder(const std::string& target_folder);

    struct Job;

private:
    static void _background_scan(Job job);
    // The tasks a worker hands over, run on the user-interface thread.
    void _register_folder(const std::string& folder, const ScanTickets::Ticket& ticket);
    void _process_display_updates();
    // `store_error`: why the scan's songs could not be stored, if they could not.
    void _on_scan_finished(const std::optional<std::string>& store_error);
    // The completion's reload and refresh; with the database locked elsewhere
    // it gives up after a short wait and comes back after RELOAD_RETRY_MS.
    // When no rows were written since the last load, the reload and the parts
    // of the refresh that depend only on the rows are left out: they would
    // come out as they are.
    void _reload_after_scan();

    SongLibrary& library_;
    FolderRegistry& registry_;
    ScanHooks hooks_;
    ScanFileReaders readers_;
    unsigned threads_per_scan_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<UiPoster> poster_;
    // Scans started and not completed yet; a wave ends when none is left.
    int scans_in_flight_ = 0;
    bool store_failed_in_wave_ = false;
};

}  // namespace velmora
