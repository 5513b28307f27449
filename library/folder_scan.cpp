// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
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
#include <utility>

#include "collation/header_category.h"
#include "library/formats/audio_formats.h"
#include "library/image_thumbnail.h"
#include "library/path_utils.h"
#include "library/song_database.h"
#include "library/thread_poster.h"
#include "library/watch_set.h"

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
    std::shared_ptr<ThreadPoster> poster;
    FolderScanner* scanner = nullptr;
    // A quiet update of these parts of the folder; empty: a whole scan.
    bool quiet = false;
    std::vector<SyncScope> scopes;
    std::optional<std::string> held_path;
    std::shared_ptr<WatchSet> watch;
    // The walk's plan made ahead by prepare_scan, when there is one.
    std::future<SyncPlan> prepared;
};

struct FolderScanner::Prepared {
    std::string folder;  // normalised
    ScanTickets::Ticket ticket;
    std::future<SyncPlan> plan;
};

struct FolderScanner::Outcome {
    std::string folder;
    std::optional<std::string> store_error;
    // Gone, but kept while they play.
    std::vector<std::string> deferred;
    // Rows updated in place because their file changed.
    std::vector<std::string> reread;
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

FileState state_of(const struct stat& st) {
    return FileState{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size)};
}

// One folder's own entries, in listing order: its audio files (stat'ed)
// and its sub-folders. False when it cannot be listed at all.
bool list_folder(const std::string& dir, const std::function<void(const std::string&)>& on_folder,
                 AudioWalk& out, std::vector<std::string>& dirs) {
    if (on_folder) on_folder(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        out.unlisted.push_back(dir);  // cannot be listed: skipped, its rows kept
        return false;
    }
    const int fd = ::dirfd(d);
    std::vector<FoundFile> files;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat lst;
            if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(lst.st_mode)   ? DT_DIR
                       : S_ISLNK(lst.st_mode) ? DT_LNK
                       : S_ISREG(lst.st_mode) ? DT_REG
                                              : DT_UNKNOWN;
        }
        // Links to folders are not followed.
        if (type == DT_DIR) {
            dirs.push_back(name);
            continue;
        }
        if ((type != DT_REG && type != DT_LNK) || !is_audio_file_name(name)) continue;
        // One stat (through links): the file's state, and whether it is a
        // regular file at all (a pipe or device named *.mp3 would block).
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) out.unstatable.push_back(join_path(dir, name));
            errno = 0;
            continue;
        }
        if (S_ISREG(st.st_mode)) files.push_back({join_path(dir, name), state_of(st)});
        errno = 0;
    }
    // A listing cut short by an error: what it did not reach is not gone.
    if (errno != 0) out.unlisted.push_back(dir);
    ::closedir(d);
    for (auto& f : files) out.files.push_back(std::move(f));
    return true;
}

void walk(const std::string& dir, const std::function<bool()>& keep_going,
          const std::function<void(const std::string&)>& on_folder, AudioWalk& out) {
    std::vector<std::string> dirs;
    if (!list_folder(dir, on_folder, out, dirs)) return;
    for (const auto& name : dirs) {
        if (keep_going && !keep_going()) return;
        walk(join_path(dir, name), keep_going, on_folder, out);
    }
}

void append_walk(AudioWalk& out, AudioWalk&& part) {
    out.files.insert(out.files.end(), std::make_move_iterator(part.files.begin()),
                     std::make_move_iterator(part.files.end()));
    out.unlisted.insert(out.unlisted.end(), std::make_move_iterator(part.unlisted.begin()),
                        std::make_move_iterator(part.unlisted.end()));
    out.unstatable.insert(out.unstatable.end(), std::make_move_iterator(part.unstatable.begin()),
                          std::make_move_iterator(part.unstatable.end()));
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
std::vector<std::optional<SongRecord>> read_records(const std::vector<std::string>& files,
                                                    const std::string& folder, const ScanFileReaders& readers,
                                                    unsigned threads, const std::function<bool()>& keep_going,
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
    return records;
}

}  // namespace

std::vector<std::string> list_audio_files(const std::string& folder,
                                          const std::function<bool()>& keep_going) {
    std::vector<std::string> out;
    for (auto& f : walk_audio_files(folder, keep_going).files) out.push_back(std::move(f.path));
    return out;
}

AudioWalk walk_audio_files(const std::string& folder, const std::function<bool()>& keep_going,
                           const std::function<void(const std::string& dir)>& on_folder, unsigned threads) {
    AudioWalk out;
    // Down to the first folder with more than one sub-folder, here; below it
    // each sub-folder is walked on a thread of its own (a stat is a system
    // call, a million of them take seconds on one core), and the parts are
    // joined in listing order, which is the order of the walk on one thread.
    std::string dir = folder;
    std::vector<std::string> dirs;
    if (!list_folder(dir, on_folder, out, dirs)) return out;
    while (dirs.size() == 1) {
        if (keep_going && !keep_going()) return out;
        dir = join_path(dir, dirs.front());
        dirs.clear();
        if (!list_folder(dir, on_folder, out, dirs)) return out;
    }
    std::vector<AudioWalk> parts(dirs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < dirs.size();) {
            if (keep_going && !keep_going()) return;
            walk(join_path(dir, dirs[k]), keep_going, on_folder, parts[k]);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < dirs.size(); ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers
        }
    }
    work();
    for (auto& th : pool) th.join();
    for (auto& part : parts) append_walk(out, std::move(part));
    return out;
}

std::optional<FileState> stat_file(const std::string& path, bool* gone) {
    struct stat st;
    if (gone) *gone = false;
    if (::stat(path.c_str(), &st) != 0) {
        if (gone) *gone = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return state_of(st);
}

bool registered_folder_present(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            any = true;
            break;
        }
    }
    ::closedir(d);
    return any;
}

namespace {

bool under(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

namespace {

// The first pass of plan_sync over files [begin, end); returns how many were stored.
std::size_t plan_part(const std::vector<FoundFile>& files, std::size_t begin, std::size_t end,
                      const std::unordered_map<std::string, StoredFile>& stored, SyncPlan& plan) {
    std::size_t stored_found = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const FoundFile& f = files[i];
        auto it = stored.find(f.path);
        if (it == stored.end()) {
            plan.read_new.push_back(f);
            continue;
        }
        ++stored_found;
        if (!it->second.state)
            plan.adopt.emplace_back(f.path, f.state);  // stored before states were: the row is right
        else if (!(*it->second.state == f.state))
            plan.read_changed.push_back(f);
    }
    return stored_found;
}

template <typename T>
void append_moved(std::vector<T>& out, std::vector<T>& part) {
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

}  // namespace

SyncPlan plan_sync(const AudioWalk& walk, const std::unordered_map<std::string, StoredFile>& stored,
                   const std::function<bool(const std::string& path)>& in_scope, unsigned threads) {
    SyncPlan plan;
    // A million lookups miss the cache at every step: split into slices, one
    // a thread, joined in order.
    constexpr std::size_t SLICE_MIN = 16384;
    const std::size_t n = walk.files.size();
    const std::size_t slices = std::clamp<std::size_t>(n / SLICE_MIN, 1, std::max(1u, threads));
    std::vector<SyncPlan> parts(slices);
    std::vector<std::size_t> found_in(slices, 0);
    auto run = [&](std::size_t k) {
        found_in[k] = plan_part(walk.files, n * k / slices, n * (k + 1) / slices, stored, parts[k]);
    };
    std::vector<std::thread> pool;
    for (std::size_t k = 1; k < slices; ++k) {
        try {
            pool.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k);  // no thread to be had: this one does it
        }
    }
    run(0);
    for (auto& th : pool) th.join();
    std::size_t stored_found = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        stored_found += found_in[k];
        append_moved(plan.read_new, parts[k].read_new);
        append_moved(plan.read_changed, parts[k].read_changed);
        append_moved(plan.adopt, parts[k].adopt);
    }
    // A walk names each path once: when it met every stored one, none is gone
    // (the usual start), and the second pass over the library is not needed.
    if (stored_found == stored.size()) return plan;
    std::unordered_set<std::string_view> found;
    found.reserve(walk.files.size());
    for (const FoundFile& f : walk.files) found.insert(f.path);
    const std::unordered_set<std::string_view> unstatable(walk.unstatable.begin(), walk.unstatable.end());
    for (const auto& [path, row] : stored) {
        if (found.count(path) || unstatable.count(path) || !in_scope(path)) continue;
        bool kept = false;
        for (const auto& u : walk.unlisted) kept = kept || under(path, u);
        if (!kept) plan.maybe_gone.push_back(path);
    }
    return plan;
}

ScanFileReaders default_scan_readers(const KakasiConverter* kakasi) {
    ScanFileReaders r;
    r.read_song_tags_and_cover = [](const std::string& p) { return read_song_tags_and_cover(p); };
    r.encode_thumbnail = [](const std::string& b) { return encode_thumbnail(b); };
    r.header_category = [kakasi](const std::string& album) { return get_header_category(album, kakasi); };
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
    // The readers promise not to throw; should one do so anyway, the file
    // keeps the defaults rather than taking the worker (and the program) down.
    TagsAndCover read;
    try {
        read = readers.read_song_tags_and_cover(file_path);
    } catch (...) {
        read = TagsAndCover{};
        read.tags.title = title_from_file_name(file_path);
    }
    if (read.tags.unreadable) return std::nullopt;
    SongRecord rec(std::move(static_cast<Song&>(read.tags)));
    rec.filepath = file_path;
    rec.folder_path = folder;
    try {
        if (read.cover && !read.cover->empty())
            rec.thumb_b64 = memo ? memo->thumbnail_of(*read.cover, readers.encode_thumbnail)
                                 : SharedText(readers.encode_thumbnail(*read.cover));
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

FolderScanner::FolderScanner(SongLibrary& library, FolderRegistry& registry, LibraryEvents& events,
                             ScanFileReaders readers, unsigned threads_per_scan)
    : library_(library),
      registry_(registry),
      events_(events),
      readers_(std::move(readers)),
      threads_per_scan_(threads_per_scan ? threads_per_scan
                                         : std::max(1u, std::thread::hardware_concurrency())),
      context_(std::make_unique<QObject>()),
      poster_(std::make_shared<ThreadPoster>(context_.get())) {}

FolderScanner::~FolderScanner() {
    poster_->detach();
    context_.reset();  // drops tasks still queued for it
}

void FolderScanner::select_and_load_folder(FolderChooser& chooser) {
    load_music_from_folder(chooser.choose_folder(QString::fromUtf8(FOLDER_DIALOG_TITLE)));
}

void FolderScanner::load_music_from_folder(const std::string& target_folder) {
    if (target_folder.empty()) return;
    events_.scan_started(target_folder);
    Job job;
    job.target_folder = target_folder;
    // The ticket is taken here, before any removal the user can make after
    // pressing the button, so such a removal reaches this scan.
    job.ticket = registry_.scan_tickets().issue(normalise_scan_path(target_folder));
    // A walk made ahead for this folder is used while no removal came since.
    const auto prep = std::find_if(prepared_.begin(), prepared_.end(),
                                   [&](const Prepared& p) { return p.folder == job.ticket.folder; });
    if (prep != prepared_.end()) {
        if (registry_.scan_tickets().is_current(prep->ticket)) job.prepared = std::move(prep->plan);
        prepared_.erase(prep);
    }
    start_job(std::move(job));
}

void FolderScanner::update_folder(const std::string& folder, const std::vector<SyncScope>& scopes) {
    auto it = std::find_if(pending_updates_.begin(), pending_updates_.end(),
                           [&](const auto& p) { return p.first == folder; });
    if (it == pending_updates_.end()) {
        pending_updates_.emplace_back(folder, std::vector<SyncScope>{});
        it = std::prev(pending_updates_.end());
    }
    for (const auto& sc : scopes)
        if (std::find(it->second.begin(), it->second.end(), sc) == it->second.end()) it->second.push_back(sc);
    if (!update_running_) start_next_update();
}

void FolderScanner::start_next_update() {
    if (update_running_ || hold_updates_ || pending_updates_.empty()) return;
    auto [folder, scopes] = std::move(pending_updates_.front());
    pending_updates_.erase(pending_updates_.begin());
    // A folder removed since its change was seen is not looked at.
    if (!registry_.contains(folder)) return start_next_update();
    update_running_ = true;
    Job job;
    job.target_folder = folder;
    job.quiet = true;
    job.scopes = std::move(scopes);
    job.ticket = registry_.scan_tickets().issue(folder);
    start_job(std::move(job));
}

void FolderScanner::start_job(Job job) {
    job.db_file = library_.db().file();
    job.readers = readers_;
    job.threads = threads_per_scan_;
    job.tickets = registry_.shared_scan_tickets();
    job.poster = poster_;
    job.scanner = this;
    job.held_path = held_path_;
    job.watch = watch_;
    const bool quiet = job.quiet;
    try {
        std::thread(&FolderScanner::_background_scan, std::move(job)).detach();
    } catch (const std::system_error&) {
        // No thread: still complete, so the overlay does not stay up.
        poster_->post([this, quiet] { quiet ? _on_update_finished({}) : _on_scan_finished({}); });
    }
}

void FolderScanner::hold_playing_file(const std::optional<std::string>& path) {
    if (held_path_ == path) return;
    held_path_ = path;
    // Rows kept while their gone file played: look at them again now.
    std::vector<std::pair<std::string, std::string>> again;
    for (auto it = deferred_.begin(); it != deferred_.end();) {
        if (!held_path_ || it->second != *held_path_) {
            again.push_back(*it);
            it = deferred_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [folder, file] : again) update_folder(folder, {SyncScope{file, false}});
}

namespace {

// The walk of a scan's scopes: the whole folder, or sub-folders and files.
AudioWalk walk_scopes(const std::string& folder, const std::vector<SyncScope>& scopes,
                      const std::function<bool()>& keep_going,
                      const std::function<void(const std::string&)>& on_folder, unsigned threads) {
    if (scopes.empty()) return walk_audio_files(folder, keep_going, on_folder, threads);
    AudioWalk all;
    std::unordered_set<std::string> seen;
    for (const SyncScope& sc : scopes) {
        AudioWalk part;
        if (sc.subtree) {
            struct stat st;
            // A folder that went away is no folder that cannot be listed.
            if (::stat(sc.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
            part = walk_audio_files(sc.path, keep_going, on_folder, threads);
        } else {
            bool gone = false;
            const auto state = stat_file(sc.path, &gone);
            const std::string name = fs::path(sc.path).filename().string();
            if (state && is_audio_file_name(name))
                part.files.push_back({sc.path, *state});
            else if (!state && !gone)
                part.unstatable.push_back(sc.path);
        }
        for (auto& f : part.files)
            if (seen.insert(f.path).second) all.files.push_back(std::move(f));
        for (auto& u : part.unlisted) all.unlisted.push_back(std::move(u));
        for (auto& u : part.unstatable) all.unstatable.push_back(std::move(u));
    }
    return all;
}

bool in_scopes(const std::string& path, const std::string& folder, const std::vector<SyncScope>& scopes) {
    if (scopes.empty()) return under(path, folder);
    for (const SyncScope& sc : scopes)
        if (sc.subtree ? under(path, sc.path) : path == sc.path) return true;
    return false;
}

// The walk and the stored states, read side by side (neither waits for
// the other).
struct ScanSight {
    AudioWalk walk;
    std::unordered_map<std::string, StoredFile> stored;
};
ScanSight look_at(const std::string& folder, const std::vector<SyncScope>& scopes, const std::string& db_file,
                  const std::function<bool()>& keep_going,
                  const std::function<void(const std::string&)>& on_folder, unsigned threads) {
    const SongDatabase db(db_file);
    // S3 with the stored states, once.
    std::future<std::unordered_map<std::string, StoredFile>> stored_read;
    try {
        stored_read = std::async(std::launch::async, [&db] { return db.read_stored_files(); });
    } catch (const std::system_error&) {
        stored_read = std::async(std::launch::deferred, [&db] { return db.read_stored_files(); });
    }
    ScanSight sight;
    sight.walk = walk_scopes(folder, scopes, keep_going, on_folder, threads);
    sight.stored = stored_read.get();
    return sight;
}

SyncPlan plan_of(const ScanSight& sight, const std::string& folder, const std::vector<SyncScope>& scopes,
                 unsigned threads) {
    return plan_sync(
        sight.walk, sight.stored, [&](const std::string& p) { return in_scopes(p, folder, scopes); },
        threads);
}

}  // namespace

void FolderScanner::prepare_scan(const std::string& target_folder) {
    const std::string folder = normalise_scan_path(target_folder);
    std::error_code ec;
    if (target_folder.empty() || !fs::exists(fs::path(folder), ec)) return;
    Prepared prep;
    prep.folder = folder;
    prep.ticket = registry_.scan_tickets().issue(folder);
    // Watched from before its first listing, as the scan's own walk is.
    if (watch_) watch_->activate(folder);
    std::promise<SyncPlan> promise;
    prep.plan = promise.get_future();
    auto work = [folder, ticket = prep.ticket, tickets = registry_.shared_scan_tickets(), watch = watch_,
                 db_file = library_.db().file(), threads = threads_per_scan_,
                 promise = std::move(promise)]() mutable {
        auto keep_going = [&] { return tickets->is_current(ticket); };
        std::function<void(const std::string&)> on_folder;
        if (watch) on_folder = [&](const std::string& dir) { watch->add_dir(folder, dir); };
        try {
            const ScanSight sight = look_at(folder, {}, db_file, keep_going, on_folder, threads);
            // Handed over before the walk's million paths are freed.
            promise.set_value(plan_of(sight, folder, {}, threads));
        } catch (...) {
            promise.set_exception(std::current_exception());  // the scan reports it as its own
            return;
        }
        release_free_memory();
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        return;  // the scan walks for itself
    }
    prepared_.push_back(std::move(prep));
    // Until the start-up scans run, a change the watch saw is not read: its
    // update would reload the library before the first load is in.
    hold_updates_ = true;
}

void FolderScanner::end_prepared_scans() {
    prepared_.clear();
    if (!std::exchange(hold_updates_, false)) return;
    start_next_update();
}

void FolderScanner::_background_scan(Job job) {
    const std::string folder = normalise_scan_path(job.target_folder);
    FolderScanner* scanner = job.scanner;
    Outcome outcome;
    outcome.folder = folder;
    std::error_code ec;
    if (fs::exists(fs::path(folder), ec)) {
        if (!job.quiet)
            job.poster->post(
                [scanner, folder, ticket = job.ticket] { scanner->_register_folder(folder, ticket); });
        auto keep_going = [&job] { return job.tickets->is_current(job.ticket); };
        std::function<void(const std::string&)> on_folder;
        if (job.watch) on_folder = [&](const std::string& dir) { job.watch->add_dir(folder, dir); };
        try {
            SongDatabase db(job.db_file);
            SyncPlan plan;
            if (job.prepared.valid()) {
                plan = job.prepared.get();
            } else {
                const ScanSight sight =
                    look_at(folder, job.scopes, job.db_file, keep_going, on_folder, job.threads);
                plan = plan_of(sight, folder, job.scopes, job.threads);
            }
            SyncBatch batch;
            // A file is gone when stat says it does not exist, and only while
            // its registered folder is there as a whole.
            std::unordered_map<std::string, bool> present;
            const std::vector<std::string> folders_of = db.read_folder_paths(plan.maybe_gone);
            for (std::size_t i = 0; i < plan.maybe_gone.size(); ++i) {
                const std::string& p = plan.maybe_gone[i];
                const std::string& reg = folders_of[i].empty() ? folder : folders_of[i];
                auto [it, fresh] = present.try_emplace(reg, false);
                if (fresh) it->second = registered_folder_present(reg);
                bool gone = false;
                if (!it->second || (stat_file(p, &gone), !gone)) continue;
                if (job.held_path && *job.held_path == p)
                    outcome.deferred.push_back(p);
                else
                    batch.deletes.push_back(p);
            }
            std::vector<std::string> to_read;
            to_read.reserve(plan.read_new.size() + plan.read_changed.size());
            for (const auto& f : plan.read_new) to_read.push_back(f.path);
            for (const auto& f : plan.read_changed) to_read.push_back(f.path);
            std::vector<std::optional<SongRecord>> records = read_records(
                to_read, folder, job.readers, job.threads, keep_going,
                [&job, scanner] { job.poster->post([scanner] { scanner->_process_display_updates(); }); });
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (!records[i]) continue;  // unreadable now: a changed file keeps its row as it was
                if (i < plan.read_new.size())
                    batch.inserts.emplace_back(std::move(*records[i]), plan.read_new[i].state);
                else {
                    const auto& changed = plan.read_changed[i - plan.read_new.size()];
                    outcome.reread.push_back(changed.path);
                    batch.updates.emplace_back(std::move(*records[i]), changed.state);
                }
            }
            batch.adopt_states = plan.adopt;
            if (!batch.empty())
                job.tickets->run_if_current(job.ticket, [&] { db.apply_sync(batch); });  // S4, S9-S11
        } catch (const std::exception& e) {
            // Database failure (locked beyond the busy wait, disk full, read
            // only): the transaction is rolled back, so nothing of this scan
            // is stored; the completion reports it.
            outcome.store_error = e.what();
        } catch (...) {
            outcome.store_error = "unknown error";
        }
    }
    if (job.quiet)
        job.poster->post([scanner, outcome] { scanner->_on_update_finished(outcome); });
    else
        job.poster->post([scanner, outcome] { scanner->_on_scan_finished(outcome); });
    // The records and their thumbnails are gone now; hand their memory back
    // (the reading threads' arenas keep it otherwise). After the completion
    // is handed over: at a million songs this takes most of a second, which
    // the window need not wait for.
    if (job.watch) job.watch->compact();
    release_free_memory();
}

void FolderScanner::_register_folder(const std::string& folder, const ScanTickets::Ticket& ticket) {
    // A folder removed since the scan started stays removed.
    if (!registry_.scan_tickets().is_current(ticket)) return;
    if (registry_.register_folder(folder)) events_.folder_registered(folder);
}

void FolderScanner::_process_display_updates() { ++display_update_requests_; }

void FolderScanner::keep_deferred(const Outcome& outcome) {
    reread_.insert(outcome.reread.begin(), outcome.reread.end());
    for (const auto& p : outcome.deferred) {
        const std::pair<std::string, std::string> entry{outcome.folder, p};
        if (std::find(deferred_.begin(), deferred_.end(), entry) == deferred_.end())
            deferred_.push_back(entry);
    }
    // Released while the worker ran: look again at once.
    if (!outcome.deferred.empty()) {
        const auto held = held_path_;
        held_path_ = std::nullopt;
        hold_playing_file(held);
    }
}

void FolderScanner::_on_scan_finished(const Outcome& outcome) {
    keep_deferred(outcome);
    if (outcome.store_error) std::cout << STORE_ERROR_PREFIX << *outcome.store_error << std::endl;
    events_.scan_finished({outcome.folder, outcome.store_error});
    _reload_after_scan(ChangeCause::SCAN);
}

void FolderScanner::_on_update_finished(const Outcome& outcome) {
    keep_deferred(outcome);
    // An update that could not store says nothing: the next one, or the
    // next start's scan, tries again.
    update_running_ = false;
    _reload_after_scan(ChangeCause::WATCH);
    start_next_update();
}

void FolderScanner::_reload_after_scan(ChangeCause cause) {
    LibraryChange change;
    change.cause = cause;
    // A rescan that found nothing new (every start with a registered folder)
    // would reload and redraw the same rows; at 100k songs that holds the
    // window for a third of a second. Only the folder menu can differ.
    if (library_.matches_database()) {
        if (cause == ChangeCause::WATCH) return;  // nothing to tell
        change.reloaded = false;
    } else {
        try {
            library_.load_songs_from_db(SongDatabase::UI_BUSY_TIMEOUT_MS);
        } catch (const DatabaseBusy&) {
            // The window does not wait out another connection's lock.
            QTimer::singleShot(RELOAD_RETRY_MS, context_.get(), [this, cause] { _reload_after_scan(cause); });
            return;
        } catch (const std::exception&) {
            return;  // the old library stays; the rest of the completion cannot use it
        }
        change.songs = library_.last_diff();
        add_reread_songs(change.songs);
        if (cause == ChangeCause::WATCH && change.songs.empty()) return;
    }
    change.song_count = library_.all_songs_data().size();
    events_.library_changed(change);
}

void FolderScanner::add_reread_songs(SongsDiff& diff) {
    // A file read again counts as changed even when its tags are the same:
    // its thumbnail and cover may not be.
    if (reread_.empty()) return;
    std::unordered_set<std::int64_t> known(diff.changed.begin(), diff.changed.end());
    known.insert(diff.added.begin(), diff.added.end());
    for (const Song& s : library_.all_songs_data())
        if (reread_.count(s.filepath) && !known.count(s.id)) diff.changed.push_back(s.id);
    std::sort(diff.changed.begin(), diff.changed.end());
    reread_.clear();
}

}  // namespace velmora
