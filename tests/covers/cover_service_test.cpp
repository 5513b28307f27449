// SPDX-License-Identifier: GPL-3.0-or-later
// The cover service: one read per request for every size, the sizes as the
// window makes them, the two lanes, delivery to a live owner only, soft
// failure on broken covers.
#include "covers/cover_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "library/cover_cache.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Both helpers return a reference to the fixture's bytes, not a copy. The first test relies on
// this when it takes their addresses and loops over the two covers by pointer.
const std::string& jpg_bytes() { return test::fixture_bytes("cover.jpg"); }
const std::string& png_bytes() { return test::fixture_bytes("cover.png"); }

// QImage's equality fails when the pixel formats differ, even if the picture is the same. With
// both sides in one format, the comparison comes down to size and pixels.
QImage argb(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32); }

// A PNG whose header declares w x h pixels and carries no real data.
std::string png_declaring(std::uint32_t w, std::uint32_t h) {
    // PNG stores its integers highest byte first: 40000 is 0x9C40 and becomes the bytes 00 00 9C
    // 40.
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    // The five bytes after the sizes include zeros, so their count is passed along. Built from the
    // bare literal, the string would end at the first zero, after two bytes.
    const std::string ihdr = "IHDR" + be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
    std::uint32_t c = 0xFFFFFFFFu;
    // This is the CRC-32 that a PNG chunk carries, taken over the chunk's type and data but not
    // its length. The bytes are read as unsigned because 40000 contains 0x9C: as a negative char
    // it would flip the upper bits of c too.
    for (unsigned char b : ihdr) {
        c ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in exactly when a one is shifted out.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(~c) + be(4) + "IDAT" +
           "\x78\x9c\x03\x00" + be(0) + be(0) + "IEND" + be(0xAE426082u);
}

// A reader over a table of covers that counts its reads and can hold some.
struct Reader {
    // Shared by the test thread and the service's threads. The one condition variable has two
    // kinds of waiter, a test waiting for a read to begin and a read waiting to be let go, so both
    // sides wake it with notify_all.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        // A path mapped to nullopt and a path missing from the table both read as a file without a
        // cover. An empty string is a different case: a cover of zero bytes.
        std::map<std::string, std::optional<std::string>> covers;
        std::vector<std::string> reads;
        // The tests fill this directly before their first request, while no other thread looks at
        // it. After that it changes through release(), under the mutex.
        std::set<std::string> held;
    };
    std::shared_ptr<State> st = std::make_shared<State>();
    CoverReader fn() const {
        // The returned function owns a share of the state, so a service thread still inside a read
        // keeps it alive whatever happens to the Reader.
        return [st = st](const std::string& p) -> std::optional<std::string> {
            std::unique_lock lock(st->mutex);
            // The read is logged and announced before the hold, so wait_for_reads() can see a read
            // that is still held. Waiting gives up the mutex, which lets other paths be read
            // meanwhile.
            st->reads.push_back(p);
            st->cv.notify_all();
            st->cv.wait(lock, [&] { return !st->held.count(p); });
            if (p == "/throws") throw std::runtime_error("unreadable");
            const auto it = st->covers.find(p);
            return it == st->covers.end() ? std::nullopt : it->second;
        };
    }
    std::vector<std::string> reads() const {
        std::lock_guard lock(st->mutex);
        return st->reads;
    }
    // Blocks without running the event loop, so nothing posted to the calling thread is delivered
    // during the wait. Gives false if fewer than n reads have begun after ten seconds.
    bool wait_for_reads(std::size_t n) const {
        std::unique_lock lock(st->mutex);
        return st->cv.wait_for(lock, std::chrono::seconds(10), [&] { return st->reads.size() >= n; });
    }
    void release() {
        std::lock_guard lock(st->mutex);
        st->held.clear();
        st->cv.notify_all();
    }
};

using test::pump_until;

CoverWants every_size() {
    CoverWants w;
    w.bytes = true;
    w.thumbnail = true;
    w.grid_card = RoundedSide{140, 12};
    // The order counts: results are matched by index, so rounded[0] is the 70 side and rounded[1]
    // the 280 side.
    w.rounded = {{70, 8}, {280, 24}};
    w.full_view = true;
    return w;
}

TEST(CoverService, OneReadGivesEverySizeAsTheWindowMakesIt) {
    for (const std::string* cover : {&jpg_bytes(), &png_bytes()}) {
        Reader r;
        r.st->covers["/a.mp3"] = *cover;
        CoverService service(r.fn(), {});
        const CoverSizes got = service.make("/a.mp3", every_size());
        // Six results are asked for, yet the reader is called once. The service's own counter has
        // to agree with the reader's list.
        EXPECT_EQ(r.reads(), std::vector<std::string>{"/a.mp3"});
        EXPECT_EQ(service.reads(), 1u);

        EXPECT_EQ(got.bytes, *cover);
        EXPECT_FALSE(got.thumbnail.empty());
        // The expected pictures come from calling the image functions directly on the same cover.
        // A change inside those functions moves both sides together; a service that makes its
        // sizes in another way fails.
        EXPECT_EQ(got.thumbnail, encode_thumbnail(*cover));
        ASSERT_EQ(got.rounded.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const RoundedSide s = every_size().rounded[i];
            const auto want = image::make_rounded_cover(*cover, s.side, s.radius);
            ASSERT_TRUE(want && got.rounded[i]);
            EXPECT_EQ(got.rounded[i]->size(), QSize(s.side, s.side));
            EXPECT_EQ(argb(*got.rounded[i]), argb(*want));
        }
        // The grid card in its cached form decodes to the rounded card, pixel for pixel.
        const QImage card = decode_cached_card(got.grid_card, 140);
        ASSERT_EQ(card.size(), QSize(140, 140));
        // With a radius of 12, pixel (0, 0) lies outside the corner's arc and must be fully clear,
        // while (70, 70), the middle of the 140 card, must be opaque.
        EXPECT_EQ(qAlpha(card.pixel(0, 0)), 0);  // a rounded corner
        EXPECT_EQ(qAlpha(card.pixel(70, 70)), 255);
        const auto grid_want = image::make_rounded_cover(*cover, 140, 12);
        ASSERT_TRUE(grid_want);
        EXPECT_EQ(argb(card), argb(*grid_want));
        // The full view's picture: the whole cover, opaque.
        const auto decoded = image::decode_image(*cover, 0);
        ASSERT_TRUE(got.full_view && decoded);
        EXPECT_EQ(got.full_view->size(), decoded->size());
        EXPECT_FALSE(got.full_view->hasAlphaChannel());
    }
}

TEST(CoverService, OnlyTheAskedSizesAreMade) {
    Reader r;
    r.st->covers["/a.mp3"] = jpg_bytes();
    CoverService service(r.fn(), {});
    CoverWants w;
    w.rounded = {{50, 5}};
    const CoverSizes got = service.make("/a.mp3", w);
    // The cover had to be read to make the rounded size, but its bytes are not handed back
    // unasked.
    EXPECT_FALSE(got.bytes);
    EXPECT_TRUE(got.thumbnail.empty());
    EXPECT_TRUE(got.grid_card.isEmpty());
    EXPECT_FALSE(got.full_view);
    ASSERT_EQ(got.rounded.size(), 1u);
    ASSERT_TRUE(got.rounded[0]);
    EXPECT_EQ(got.rounded[0]->size(), QSize(50, 50));
}

TEST(CoverService, BrokenHugeOrMissingCoversGiveEmptySizes) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> cover;
    };
    const std::vector<Case> cases = {
        {"no cover", "/none", std::nullopt},
        {"empty bytes", "/empty", std::string()},
        {"not an image", "/garbage", std::string("garbage, not a picture")},
        {"cut-off jpeg", "/cut", jpg_bytes().substr(0, 40)},
        {"declares 40000 x 40000", "/huge", png_declaring(40000, 40000)},
        {"the reader throws", "/throws", jpg_bytes()},
    };
    for (const auto& c : cases) {
        Reader r;
        // The table's value doubles as the expected bytes, so nullopt and an empty string must
        // each come back as they were. The throwing path is left out of that check because its
        // reader throws before it returns a value.
        r.st->covers[c.path] = c.cover;
        CoverService service(r.fn(), {});
        const auto start = std::chrono::steady_clock::now();
        const CoverSizes got = service.make(c.path, every_size());
        // The huge header declares 1.6 billion pixels, about 6.4 GB at four bytes each. The time
        // limit shows that it is turned down without that work.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_TRUE(got.thumbnail.empty()) << c.name;
        EXPECT_TRUE(got.grid_card.isEmpty()) << c.name;
        // A size that could not be made keeps its place: two asked, two empty slots, so going by
        // index still works.
        ASSERT_EQ(got.rounded.size(), 2u) << c.name;
        EXPECT_FALSE(got.rounded[0] || got.rounded[1]) << c.name;
        EXPECT_FALSE(got.full_view) << c.name;
        // The bytes go on as stored (MPRIS writes them as they are).
        if (c.path != "/throws") EXPECT_EQ(got.bytes, c.cover) << c.name;
    }
}

TEST(CoverService, RequestsRunOffTheInterfaceThreadAndArriveOnIt) {
    Reader r;
    r.st->covers["/a.mp3"] = jpg_bytes();
    r.st->held = {"/a.mp3"};
    CoverService service(r.fn(), {});
    QObject owner;
    auto delivery = std::make_shared<CoverDelivery>(&owner);
    std::optional<CoverSizes> got;
    QThread* ran_on = nullptr;
    CoverWants w;
    w.rounded = {{140, 12}};
    const auto t0 = std::chrono::steady_clock::now();
    // If the read ran inside request(), this call would not come back at all: the hold is lifted
    // further down by this same thread.
    service.request(CoverService::Lane::later, delivery, "/a.mp3", w, [&](CoverSizes s) {
        got = std::move(s);
        ran_on = QThread::currentThread();
    });
    // The read is held on a service thread; the caller went on at once.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    ASSERT_TRUE(r.wait_for_reads(1));
    EXPECT_FALSE(got);
    r.release();
    ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
    EXPECT_EQ(ran_on, QThread::currentThread());
    ASSERT_TRUE(got->rounded[0]);
    EXPECT_EQ(got->rounded[0]->size(), QSize(140, 140));
}

TEST(CoverService, NothingArrivesAfterTheOwnerHasGone) {
    Reader r;
    r.st->covers["/a.mp3"] = r.st->covers["/b.mp3"] = jpg_bytes();
    r.st->held = {"/a.mp3"};
    // With one thread in the later lane, the held read of /a.mp3 keeps /b.mp3 in the queue. The
    // cut then meets one request under way and one still waiting.
    CoverService service(r.fn(), {}, 1);
    int arrived = 0;
    {
        QObject owner;
        auto delivery = std::make_shared<CoverDelivery>(&owner);
        CoverWants w;
        w.thumbnail = true;
        service.request(CoverService::Lane::later, delivery, "/a.mp3", w, [&](CoverSizes) { ++arrived; });
        // Queued behind the held read on the one later thread.
        service.request(CoverService::Lane::later, delivery, "/b.mp3", w, [&](CoverSizes) { ++arrived; });
        // Without this wait the cut could come before the first read has begun, and the list of
        // reads checked at the end might be empty.
        ASSERT_TRUE(r.wait_for_reads(1));
        delivery->cut();  // what the owner's destructor does
    }
    r.release();
    // The read under way finishes; what it made is dropped, and the queued
    // request of the gone owner is never read.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(arrived, 0);
    EXPECT_EQ(r.reads(), std::vector<std::string>{"/a.mp3"});
}

TEST(CoverService, CoversOnScreenPassTheQueueOfTheRest) {
    Reader r;
    for (const char* p : {"/later1", "/later2", "/shown"}) r.st->covers[p] = jpg_bytes();
    r.st->held = {"/later1"};
    CoverService service(r.fn(), {}, 1);
    QObject owner;
    auto delivery = std::make_shared<CoverDelivery>(&owner);
    std::vector<std::string> order;
    CoverWants w;
    w.grid_card = RoundedSide{140, 12};
    // The callback copies p, since it runs after the loop variable is gone; order is captured by
    // reference and lives until the test ends.
    for (const char* p : {"/later1", "/later2"})
        service.request(CoverService::Lane::later, delivery, p, w,
                        [&, p](CoverSizes) { order.push_back(p); });
    // /later1 must already occupy the lane's one thread before /shown is asked for, or the test
    // would not show anything being passed.
    ASSERT_TRUE(r.wait_for_reads(1));
    service.request(CoverService::Lane::on_screen, delivery, "/shown", w,
                    [&](CoverSizes) { order.push_back("/shown"); });
    ASSERT_TRUE(pump_until([&] { return !order.empty(); }));
    // Neither later cover can arrive while /later1 is held. After the release the two come in the
    // order they were asked.
    EXPECT_EQ(order, std::vector<std::string>{"/shown"});
    r.release();
    ASSERT_TRUE(pump_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"/shown", "/later1", "/later2"}));
}

TEST(CoverService, GridCardsAreReadOnceAndThenComeFromTheCoverCache) {
    test::TempDir dir;
    // The files a and b are written to disk and gone is not. The Reader answers from its table
    // without touching the disk, so it is asked for all three.
    const std::string a = (dir.path() / "a.mp3").string(), b = (dir.path() / "b.mp3").string(),
                      gone = (dir.path() / "gone.mp3").string();
    test::write_file_bytes(a, "audio a");
    test::write_file_bytes(b, "audio b");
    Reader r;
    r.st->covers[a] = jpg_bytes();
    r.st->covers[b] = std::string("garbage");
    CoverService service(r.fn(), (dir.path() / COVER_CACHE_FILE).string());
    CoverCache cache(service.cache_file());
    const RoundedSide side{140, 12};
    const auto first = service.grid_cards({a, b, gone}, side, cache);
    EXPECT_EQ(r.reads(), (std::vector<std::string>{a, b, gone}));
    ASSERT_TRUE(first[0] && first[1] && first[2]);
    EXPECT_TRUE(first[0]->has_cover);
    EXPECT_NE(first[0]->cache_id, 0);
    // Having no usable picture is a result that is kept too: b is not read again by the second
    // call below.
    EXPECT_FALSE(first[1]->has_cover);
    // A file that cannot be looked at is not kept: its card stays in memory.
    EXPECT_EQ(first[2]->cache_id, 0);

    const auto again = service.grid_cards({a, b}, side, cache);
    EXPECT_EQ(r.reads().size(), 3u);  // nothing read again
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[1], first[1]);
    const QImage card = decode_cached_card(cache.read(again[0]->cache_id), 140);
    const auto want = image::make_rounded_cover(jpg_bytes(), 140, 12);
    ASSERT_TRUE(want);
    ASSERT_EQ(card.size(), want->size());
    EXPECT_EQ(argb(card), argb(*want));
    // The files a thread is not to take come out without a value, unread.
    const auto some =
        service.grid_cards({a, b}, RoundedSide{280, 24}, cache, [](std::size_t i) { return i == 1; });
    // The side of 280 is not in the cache yet, so a file that is taken must be read. The filter
    // lets index 1 through: b becomes the fourth read, and a stays without a value.
    EXPECT_FALSE(some[0]);
    EXPECT_TRUE(some[1]);
    EXPECT_EQ(r.reads().back(), b);
    EXPECT_EQ(r.reads().size(), 4u);
}

}  // namespace
}  // namespace velmora
