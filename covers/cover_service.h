// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cover service. A song's cover is read once per request,
// through the reader it is given (extract_image_data in production), and
// given at every size asked (covers/cover_sizes.h); grid cards go through the
// cover cache file (library/cover_cache.h), so a start with nothing new
// decodes none. Requests run on the service's own threads, never on the
// user-interface thread, in two lanes: covers on screen go first, on threads
// of normal priority; the rest follow on threads that yield to the window.
// Results are handed to their owner on the user-interface thread through a
// CoverDelivery, which the owner cuts when it goes: nothing arrives after.
// No widgets.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "covers/cover_sizes.h"
#include "library/cover_reader.h"
#include "library/thread_poster.h"

namespace velmora {

class CoverCache;

// The way back from the service's threads to one owner living on the
// user-interface thread; Qt delivers an owner's results in the order posted.
class CoverDelivery {
public:
    explicit CoverDelivery(QObject* owner) : owner_(owner), poster_(owner) {}
    // For the posted tasks, which run on the owner's thread while it lives.
    QObject* owner() const { return owner_; }
    void post(std::function<void()> task) { poster_.post(std::move(task)); }
    // From the owner's destructor: later results are dropped, and work not
    // yet started for this owner is skipped.
    void cut() {
        cut_ = true;
        poster_.detach();
    }
    bool is_cut() const { return cut_; }

private:
    QObject* owner_;
    ThreadPoster poster_;
    std::atomic<bool> cut_{false};
};

// A grid card as it comes from the service: a row of the cover cache, or
// the card's bytes themselves when the cache could not keep them.
struct GridCardCover {
    bool has_cover = false;  // false: the placeholder
    std::int64_t cache_id = 0;
    QByteArray bytes;
    bool operator==(const GridCardCover&) const = default;
};

class CoverService {
public:
    enum class Lane { on_screen, later };

    // `cache_file` empty: grid cards are kept by their owners only.
    // `threads`: of the later lane (0: one less than the cores, at most 8);
    // the on-screen lane has two.
    CoverService(CoverReader read, std::string cache_file, unsigned threads = 0);
    ~CoverService();
    CoverService(const CoverService&) = delete;
    CoverService& operator=(const CoverService&) = delete;

    const std::string& cache_file() const { return cache_file_; }

    // On the calling thread: one read of the file, every size wanted.
    CoverSizes make(const std::string& path, const CoverWants& wants) const;

    // On the calling thread: the grid card at `size` of each file, taken
    // from `cache` where it holds one for the file as it is, else read,
    // made and stored there (one transaction). `take(i)`, asked just before
    // file i, may say no (another thread has it, or it is no longer
    // wanted): that file comes out without a value.
    std::vector<std::optional<GridCardCover>> grid_cards(
        const std::vector<std::string>& files, RoundedSide size, CoverCache& cache,
        const std::function<bool(std::size_t)>& take = {}) const;

    // Runs `work` on a thread of the lane with that thread's own connection
    // to the cover cache; skipped when `to` has been cut by then.
    void run(Lane lane, std::shared_ptr<CoverDelivery> to, std::function<void(CoverCache&)> work);

    // make() on the lane's thread, then `done` with the sizes on the owner's
    // thread, unless the owner has gone.
    void request(Lane lane, std::shared_ptr<CoverDelivery> to, std::string path, CoverWants wants,
                 std::function<void(CoverSizes)> done);

    // Counts of reads through the reader since the start (for tests and
    // measurements).
    std::uint64_t reads() const;

private:
    struct Pool;
    CoverReader read_;
    std::string cache_file_;
    std::shared_ptr<Pool> pool_;
};

}  // namespace velmora
