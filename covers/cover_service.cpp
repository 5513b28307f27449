// SPDX-License-Identifier: GPL-3.0-or-later
#include "covers/cover_service.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "library/cover_cache.h"

namespace velmora {

namespace {

// Threads of the later lane yield to the user-interface thread and to the
// covers on screen.
void lower_this_thread_priority() {
#ifdef __linux__
    // On Linux the nice value belongs to a thread, so passing the thread id slows this thread and
    // not the whole process. The result is ignored: on failure the thread simply keeps its
    // priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

constexpr unsigned ON_SCREEN_THREADS = 2;

}  // namespace

// State shared by the service and its worker threads. The mutex guards both queues and the two
// flags; `reads` is atomic because make() counts outside the lock. Each thread serves one lane for
// its whole life, so an idle on-screen thread does not pick up later work.
struct CoverService::Pool {
    struct Task {
        // May be null for work without an owner; such a task is never skipped as cut.
        std::shared_ptr<CoverDelivery> to;
        std::function<void(CoverCache&)> work;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> on_screen;
    std::deque<Task> later;
    std::vector<std::thread> threads;
    bool started = false;
    bool stopping = false;
    unsigned later_threads = 1;
    std::atomic<std::uint64_t> reads{0};

    // `cache_file` refers to the copy held by the thread's own callable, which lives until this
    // loop returns.
    void loop(Lane lane, const std::string& cache_file) {
        if (lane == Lane::later) lower_this_thread_priority();
        // One connection per thread, closed while the lane has nothing to do,
        // so that idle threads hold no page cache.
        std::optional<CoverCache> cache;
        std::deque<Task>& queue = lane == Lane::on_screen ? on_screen : later;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                // The connection is closed with the mutex released, so that closing it does not
                // hold up other threads. A task queued meanwhile is not missed, because the wait
                // below tests the queue again under the lock.
                if (queue.empty() && cache) {
                    lock.unlock();
                    cache.reset();
                    lock.lock();
                }
                cv.wait(lock, [&] { return stopping || !queue.empty(); });
                // Stopping wins over work still queued.
                if (stopping) return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            // Tested before the cache is opened, so a run of cut tasks costs no connection.
            if (task.to && task.to->is_cut()) continue;
            if (!cache) cache.emplace(cache_file);
            try {
                task.work(*cache);
            } catch (...) {
                // A cover that throws takes only its own request down.
            }
        }
    }
};

CoverService::CoverService(CoverReader read, std::string cache_file, unsigned threads)
    : read_(std::move(read)), cache_file_(std::move(cache_file)), pool_(std::make_shared<Pool>()) {
    // hardware_concurrency() may return 0, and hw - 1 would then wrap around in unsigned
    // arithmetic. With the floor, 1 core gives 0, clamped to 1 thread; 4 cores give 3; 16 give 8.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    pool_->later_threads = threads ? threads : std::clamp(hw - 1, 1u, 8u);
}

// Queued work is dropped, but a task already running is waited for. The joins must finish before
// the members go, since the threads use the pool through a raw pointer and requests use `this`. It
// must not run on one of the pool's own threads, which cannot join itself.
CoverService::~CoverService() {
    {
        std::lock_guard lock(pool_->mutex);
        pool_->stopping = true;
        pool_->on_screen.clear();
        pool_->later.clear();
    }
    pool_->cv.notify_all();
    for (auto& t : pool_->threads) t.join();
}

std::uint64_t CoverService::reads() const { return pool_->reads.load(); }

CoverSizes CoverService::make(const std::string& path, const CoverWants& wants) const {
    std::optional<std::string> bytes;
    try {
        // Counted before the attempt, so a read that throws counts too.
        ++pool_->reads;
        if (read_) bytes = read_(path);
    } catch (...) {
        bytes.reset();  // unreadable: every size empty
    }
    return make_cover_sizes(bytes, wants);
}

// Each slot of the result matches the file at the same index: no value when `take` refused it, a
// cache row on a hit, and otherwise the made bytes, replaced by a row once the store has kept
// them.
std::vector<std::optional<GridCardCover>> CoverService::grid_cards(
    const std::vector<std::string>& files, RoundedSide size, CoverCache& cache,
    const std::function<bool(std::size_t)>& take) const {
    std::vector<std::optional<GridCardCover>> out(files.size());
    std::vector<CoverCache::Entry> to_store;
    std::vector<std::size_t> stored_at;
    const bool cached = !cache.file().empty();
    CoverWants wants;
    wants.grid_card = size;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (take && !take(i)) continue;
        // The stamp is taken before the file is read, so a file changed in between is stored under
        // its older stamp. Without a stamp the card is neither looked up nor stored.
        const auto stamp = cached ? stamp_of(files[i]) : std::nullopt;
        if (stamp)
            if (const auto hit = cache.find(files[i], size.side, *stamp)) {
                out[i] = GridCardCover{hit->has_cover, hit->id, {}};
                continue;
            }
        QByteArray made = make(files[i], wants).grid_card;
        // Must come before `made` is moved from below. An empty card is queued for storing as
        // well, so the absence of a cover can be remembered.
        out[i] = GridCardCover{!made.isEmpty(), 0, made};
        if (stamp) {
            to_store.push_back({files[i], *stamp, std::move(made)});
            stored_at.push_back(i);
        }
    }
    const auto rows = cache.store(to_store, size.side);
    // stored_at leads from a row back to its file. With four files, a hit at 1 and a refusal at 2,
    // stored_at is {0, 3}, so rows[1] belongs to out[3]. A missing row leaves the bytes in place.
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k]) out[stored_at[k]] = GridCardCover{rows[k]->has_cover, rows[k]->id, {}};
    return out;
}

void CoverService::run(Lane lane, std::shared_ptr<CoverDelivery> to, std::function<void(CoverCache&)> work) {
    {
        std::lock_guard lock(pool_->mutex);
        if (pool_->stopping) return;
        // Threads start with the first work, not in the constructor. They are created under the
        // mutex, so they wait at their first lock until this task is queued.
        if (!pool_->started) {
            pool_->started = true;
            auto start = [&](Lane l) {
                try {
                    pool_->threads.emplace_back(
                        [pool = pool_.get(), l, file = cache_file_] { pool->loop(l, file); });
                } catch (const std::system_error&) {
                    // fewer threads
                }
            };
            for (unsigned i = 0; i < ON_SCREEN_THREADS; ++i) start(Lane::on_screen);
            for (unsigned i = 0; i < pool_->later_threads; ++i) start(Lane::later);
        }
        (lane == Lane::on_screen ? pool_->on_screen : pool_->later)
            .push_back({std::move(to), std::move(work)});
    }
    // Both lanes wait on the same condition variable. Waking just one thread could pick one of the
    // other lane, which would go back to sleep and leave the task waiting.
    pool_->cv.notify_all();
}

void CoverService::request(Lane lane, std::shared_ptr<CoverDelivery> to, std::string path, CoverWants wants,
                           std::function<void(CoverSizes)> done) {
    run(lane, to,
        [this, to, path = std::move(path), wants = std::move(wants), done = std::move(done)](CoverCache&) {
            // Unlike run(), this needs a non-null `to`.
            if (to->is_cut()) return;
            // std::function needs a copyable callable; sharing the sizes avoids copying the images
            // with it. The posted task moves them out, so it is good for one call.
            auto sizes = std::make_shared<CoverSizes>(make(path, wants));
            to->post([done, sizes] { done(std::move(*sizes)); });
        });
}

}  // namespace velmora
