// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/folder_scan.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>

#include "library/ui_poster.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "collation/header_category.h"
#include "library/audio_formats.h"
#include "library/image_thumbnail.h"
#include "library/path_utils.h"
#include "library/song_database.h"

namespace fs = std::filesystem;

namespace velmora {

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Everything a worker owns; nothing here points at user-interface state but
// `scanner`, which is used only inside the tasks run on that thread.
struct FolderScanner::Job {
    std::string target_folder;
    std::string db_file;
    ScanFileReaders readers;
    unsigned threads = 1;
    ScanTickets::Ticket ticket;
    std::shared_ptr<ScanTickets> tickets;
    std::shared_ptr<UiPoster> poster;
    FolderScanner* scanner = nullptr;
};

QString loaded_title_state(std::size_t song_count) {
    return QString::number(static_cast<qulonglong>(song_count)) + QString::fromUtf8("曲読み込み完了");
}

bool is_audio_file_name(const std::string& file_name) {
    const std::string ext = last_extension_lower(file_name);
    const auto& valid_extensions = listed_extensions();
    return std::find(valid_extensions.begin(), valid_extensions.end(), ext) != valid_extensions.end();
}

std::string normalise_scan_path(const std::string& target_folder) {
    return normalize_path(replace_no_break_spaces(target_folder));
}

namespace {

void walk(const std::string& dir, const std::function<bool()>& keep_going, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec) return;  // cannot be listed: skipped
    std::vector<std::string> files;
    std::vector<std::pair<std::string, bool>> dirs;  // name, is a link
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code e_ec;
        const std::string name = e.path().filename().string();
        if (e.is_directory(e_ec)) {
            dirs.emplace_back(name, e.is_symlink(e_ec));
        } else if (e.is_regular_file(e_ec) && is_audio_file_name(name)) {
            files.push_back(name);
        }
    }
    for (const auto& f : files) out.push_back(join_path(dir, f));
    for (const auto& [name, is_link] : dirs) {
        if (keep_going && !keep_going()) return;
        if (!is_link) walk(join_path(dir, name), keep_going, out);
    }
}

std::string title_from_file_name(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    const std::string ext = last_extension_lower(name);
    return name.substr(0, name.size() - ext.size());
}

std::string_view parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::vector<std::size_t> scan_work_runs(const std::vector<std::string>& files, unsigned threads) {
    const std::size_t longest = std::max<std::size_t>(1, files.size() / (std::max(1u, threads) * 4));
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (starts.empty() || i - starts.back() >= longest || parent_of(files[i]) != parent_of(files[i - 1]))
            starts.push_back(i);
    starts.push_back(files.size());
    return starts;
}

namespace {

// Reads the records of `files` on up to `threads` threads; slot i holds the
// record of files[i], so the result keeps walk order whatever the timing.
std::vector<SongRecord> read_records(const std::vector<std::string>& files, const std::string& folder,
                                     const ScanFileReaders& readers, unsigned threads,
                                     const std::function<bool()>& keep_going,
                                     const std::function<void()>& every_fifth) {
    std::vector<std::optional<SongRecord>> records(files.size());
    CoverThumbnailMemo memo;
    const std::vector<std::size_t> runs = scan_work_runs(files, threads);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> made{0};
    auto work = [&] {
        for (std::size_t r; (r = next.fetch_add(1)) + 1 < runs.size();) {
            for (std::size_t i = runs[r]; i < runs[r + 1]; ++i) {
                if (!keep_going()) return;
                records[i] = make_scan_record(files[i], folder, readers,
                                              readers.reuse_cover_thumbnails ? &memo : nullptr);
                if (!records[i]) continue;
                if ((made.fetch_add(1) + 1) % 5 == 0) every_fifth();
            }
        }
    };
    const std::size_t extra = std::min<std::size_t>(threads, files.size() / 4 + 1) - 1;
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < extra; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers; this thread does the rest
        }
    }
    work();
    for (auto& th : pool) th.join();
    // Unreadable files leave gaps, and so does a cancelled scan (which commits nothing).
    std::vector<SongRecord> out;
    out.reserve(records.size());
    for (auto& r : records)
        if (r) out.push_back(std::move(*r));
    return out;
}

}  // namespace

std::vector<std::string> list_audio_files(const std::string& folder,
                                          const std::function<bool()>& keep_going) {
    std::vector<std::string> out;
    walk(folder, keep_going, out);
    return out;
}

ScanFileReaders default_scan_readers(const KakasiConverter* kakasi) {
    ScanFileReaders r;
    r.read_song_tags = [](const std::string& p) { return read_song_tags(p); };
    r.extract_image_data = [](const std::string& p) { return extract_image_data(p); };
    r.encode_thumbnail = [](const std::string& b) { return encode_thumbnail(b); };
    r.header_category = [kakasi](const std::string& album) { return get_header_category(album, kakasi); };
    r.read_song_tags_and_cover = [](const std::string& p) { return read_song_tags_and_cover(p); };
    return r;
}

struct CoverThumbnailMemo::State {
    struct Entry {
        std::size_t hash;
        std::string bytes;
        std::shared_future<SharedText> thumbnail;
    };
    std::size_t capacity;
    mutable std::mutex mutex;
    std::deque<Entry> entries;  // oldest first
    std::size_t encodes = 0;
};

CoverThumbnailMemo::CoverThumbnailMemo(std::size_t capacity) : state_(std::make_unique<State>()) {
    state_->capacity = std::max<std::size_t>(1, capacity);
}
CoverThumbnailMemo::~CoverThumbnailMemo() = default;

std::size_t CoverThumbnailMemo::encodes() const {
    std::lock_guard lock(state_->mutex);
    return state_->encodes;
}

SharedText CoverThumbnailMemo::thumbnail_of(const std::string& cover_bytes,
                                            const std::function<std::string(const std::string&)>& encode) {
    // The size and both ends tell covers apart cheaply; equal bytes decide.
    const std::string_view v(cover_bytes);
    constexpr std::size_t END = 4096;
    const std::size_t hash =
        v.size() <= 2 * END ? std::hash<std::string_view>{}(v)
                            : std::hash<std::string_view>{}(v.substr(0, END)) ^
                                  (std::hash<std::string_view>{}(v.substr(v.size() - END)) * 31) ^ v.size();
    std::promise<SharedText> mine;
    std::optional<std::shared_future<SharedText>> theirs;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->entries)
            if (e.hash == hash && e.bytes == cover_bytes) {
                theirs = e.thumbnail;  // made, or being made by another thread
                break;
            }
        if (!theirs) {
            if (state_->entries.size() >= state_->capacity) state_->entries.pop_front();
            state_->entries.push_back({hash, cover_bytes, mine.get_future().share()});
            ++state_->encodes;
        }
    }
    if (theirs) return theirs->get();
    std::string text;
    try {
        text = encode(cover_bytes);
    } catch (...) {
        text.clear();  // as without the memo: no thumbnail
    }
    SharedText shared(std::move(text));
    mine.set_value(shared);
    return shared;
}

std::optional<SongRecord> make_scan_record(const std::string& file_path, const std::string& folder,
                                           const ScanFileReaders& readers, CoverThumbnailMemo* memo) {
    SongRecord rec;
    rec.filepath = file_path;
    rec.folder_path = folder;
    // The readers promise not to throw; should one do so anyway, the file
    // keeps the defaults rather than taking the worker (and the program) down.
    TagRecord tags;
    std::optional<std::string> cover;
    bool cover_read = false;
    try {
        if (readers.read_song_tags_and_cover) {
            TagsAndCover both = readers.read_song_tags_and_cover(file_path);
            tags = std::move(both.tags);
            cover = std::move(both.cover);
            cover_read = true;
        } else {
            tags = readers.read_song_tags(file_path);
        }
    } catch (...) {
        tags = TagRecord{};
        tags.title = title_from_file_name(file_path);
    }
    if (tags.unreadable) return std::nullopt;
    rec.title = std::move(tags.title);
    rec.album = std::move(tags.album);
    rec.artist = std::move(tags.artist);
    rec.genre = std::move(tags.genre);
    rec.track_num = tags.track_num;
    try {
        if (!cover_read) {
            cover = readers.extract_image_data(file_path);
            // The cover is read through a second open: a file that went away in
            // between would otherwise be stored without its cover for good.
            if (!cover && ::access(file_path.c_str(), R_OK) != 0) return std::nullopt;
        }
        if (cover && !cover->empty())
            rec.thumb_b64 = memo ? memo->thumbnail_of(*cover, readers.encode_thumbnail)
                                 : SharedText(readers.encode_thumbnail(*cover));
    } catch (...) {
        rec.thumb_b64.clear();
    }
    try {
        rec.album_cat = readers.header_category(rec.album);
    } catch (...) {
        rec.album_cat = "#";
    }
    return rec;
}

FolderScanner::FolderScanner(SongLibrary& library, FolderRegistry& registry, ScanHooks hooks,
                             ScanFileReaders readers, unsigned threads_per_scan)
    : library_(library),
      registry_(registry),
      hooks_(std::move(hooks)),
      readers_(std::move(readers)),
      threads_per_scan_(threads_per_scan ? threads_per_scan
                                         : std::max(1u, std::thread::hardware_concurrency())),
      context_(std::make_unique<QObject>()),
      poster_(std::make_shared<UiPoster>(context_.get())) {}

FolderScanner::~FolderScanner() {
    poster_->detach();
    context_.reset();  // drops tasks still queued for it
}

void FolderScanner::select_and_load_folder() {
    if (!hooks_.choose_folder) return;
    load_music_from_folder(hooks_.choose_folder(QString::fromUtf8(FOLDER_DIALOG_TITLE)));
}

void FolderScanner::load_music_from_folder(const std::string& target_folder) {
    if (target_folder.empty()) return;
    // A new wave of scans: nothing of an earlier wave's failure is left to report.
    if (scans_in_flight_ == 0) store_failed_in_wave_ = false;
    ++scans_in_flight_;
    if (hooks_.set_title_state) hooks_.set_title_state(QString::fromUtf8(LOADING_TITLE_STATE));
    if (hooks_.show_loading_overlay) hooks_.show_loading_overlay();

    Job job;
    job.target_folder = target_folder;
    job.db_file = library_.db().file();
    job.readers = readers_;
    job.threads = threads_per_scan_;
    // The ticket is taken here, before any removal the user can make after
    // pressing the button, so such a removal reaches this scan.
    job.ticket = registry_.scan_tickets().issue(normalise_scan_path(target_folder));
    job.tickets = registry_.shared_scan_tickets();
    job.poster = poster_;
    job.scanner = this;
    try {
        std::thread(&FolderScanner::_background_scan, job).detach();
    } catch (const std::system_error&) {
        // No thread: still complete, so the overlay does not stay up.
        poster_->post([this] { _on_scan_finished(std::nullopt); });
    }
}

void FolderScanner::_background_scan(Job job) {
    const std::string folder = normalise_scan_path(job.target_folder);
    FolderScanner* scanner = job.scanner;
    std::error_code ec;
    std::optional<std::string> store_error;
    if (fs::exists(fs::path(folder), ec)) {
        job.poster->post(
            [scanner, folder, ticket = job.ticket] { scanner->_register_folder(folder, ticket); });
        auto keep_going = [&job] { return job.tickets->is_current(job.ticket); };
        try {
            SongDatabase db(job.db_file);
            std::unordered_set<std::string> existing_paths = db.read_all_filepaths();  // S3, once
            std::vector<std::string> files;
            for (auto& path : list_audio_files(folder, keep_going))
                if (existing_paths.insert(path).second) files.push_back(std::move(path));
            std::vector<SongRecord> new_records = read_records(
                files, folder, job.readers, job.threads, keep_going,
                [&job, scanner] { job.poster->post([scanner] { scanner->_process_display_updates(); }); });
            if (!new_records.empty())
                job.tickets->run_if_current(job.ticket, [&] { db.insert_batch(new_records); });  // S4
        } catch (const std::exception& e) {
            // Database failure (locked beyond the busy wait, disk full, read
            // only): the transaction is rolled back, so nothing of this scan
            // is stored; the completion reports it.
            store_error = e.what();
        } catch (...) {
            store_error = "unknown error";
        }
    }
    // The records and their thumbnails are gone now; hand their memory back
    // (the reading threads' arenas keep it otherwise).
    release_free_memory();
    job.poster->post([scanner, store_error] { scanner->_on_scan_finished(store_error); });
}

void FolderScanner::_register_folder(const std::string& folder, const ScanTickets::Ticket& ticket) {
    // A folder removed since the scan started stays removed.
    if (!registry_.scan_tickets().is_current(ticket)) return;
    registry_.register_folder(folder);
}

void FolderScanner::_process_display_updates() {
    if (hooks_.process_display_updates) hooks_.process_display_updates();
}

void FolderScanner::_on_scan_finished(const std::optional<std::string>& store_error) {
    if (hooks_.hide_loading_overlay) hooks_.hide_loading_overlay();
    if (scans_in_flight_ > 0) --scans_in_flight_;
    if (store_error) {
        store_failed_in_wave_ = true;
        std::cout << STORE_ERROR_PREFIX << *store_error << std::endl;
        if (hooks_.set_title_state) hooks_.set_title_state(QString::fromUtf8(STORE_FAILED_TITLE_STATE));
    }
    _reload_after_scan();
}

void FolderScanner::_reload_after_scan() {
    // A rescan that found nothing new (every start with a registered folder)
    // would reload and redraw the same rows; at 100k songs that holds the
    // window for a third of a second. Only the folder menu can differ.
    const bool unchanged = hooks_.update_clear_folder_menu && library_.matches_database();
    if (unchanged) {
        hooks_.update_clear_folder_menu();
    } else {
        try {
            library_.load_songs_from_db(SongDatabase::UI_BUSY_TIMEOUT_MS);
        } catch (const DatabaseBusy&) {
            // The window does not wait out another connection's lock.
            QTimer::singleShot(RELOAD_RETRY_MS, context_.get(), [this] { _reload_after_scan(); });
            return;
        } catch (const std::exception&) {
            return;  // the old library stays; the rest of the completion cannot use it
        }
        if (hooks_.update_filter_combo_values) hooks_.update_filter_combo_values();
    }
    if (hooks_.preload_album_images_bg) hooks_.preload_album_images_bg();
    if (hooks_.is_album_grid_shown && hooks_.is_album_grid_shown() && hooks_.render_album_grid)
        hooks_.render_album_grid();
    // While a scan of the same wave could not store its songs, no count
    // title claims that the loading went well.
    if (hooks_.set_title_state && !store_failed_in_wave_)
        hooks_.set_title_state(loaded_title_state(library_.all_songs_data().size()));
}

}  // namespace velmora
