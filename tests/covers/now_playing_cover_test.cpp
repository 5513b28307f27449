// SPDX-License-Identifier: GPL-3.0-or-later
// The playing song's cover: asked once per start at the displays' sizes,
// handed over on this thread in the displays' order, and dropped when
// another song has started meanwhile.
#include "covers/now_playing_cover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "library/image_ops.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Two QImages in different pixel formats compare as unequal, so the rounded pictures are brought
// to one format first.
QImage argb(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32); }

using test::pump_until;

// Covers by path; a held path's read waits until released.
struct Files {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::map<std::string, std::optional<std::string>> covers;
        std::set<std::string> held;
        std::vector<std::string> reads;
        // Set when the Files object is built, so it must be built on the test's own thread. A read
        // that later runs on that thread sets read_on_ui, and nothing clears it again.
        std::thread::id ui = std::this_thread::get_id();
        bool read_on_ui = false;
    };
    std::shared_ptr<State> st = std::make_shared<State>();
    CoverReader fn() const {
        return [st = st](const std::string& p) -> std::optional<std::string> {
            std::unique_lock lock(st->mutex);
            // Logged before the hold, so read_count() includes a read that is still held. Nothing
            // is notified here because the tests poll the count through pump_until.
            st->reads.push_back(p);
            if (std::this_thread::get_id() == st->ui) st->read_on_ui = true;
            st->cv.wait(lock, [&] { return !st->held.count(p); });
            const auto it = st->covers.find(p);
            return it == st->covers.end() ? std::nullopt : it->second;
        };
    }
    // Lets one path go and leaves the others held. Reads of several paths may wait on the same
    // condition variable, so all are woken and each checks its own path again.
    void release(const std::string& p) {
        std::lock_guard lock(st->mutex);
        st->held.erase(p);
        st->cv.notify_all();
    }
    std::size_t read_count() const {
        std::lock_guard lock(st->mutex);
        return st->reads.size();
    }
};

// A display that asks for fixed sizes and keeps what it is given.
struct Display : SongCoverListener {
    Display(std::string name, std::vector<std::string>& log, SongCoverWants asks)
        : name(std::move(name)), log(log), asks(asks) {}
    // Writes just the fields this display asks for, so the asks of several displays add up in one
    // SongCoverWants. Copying unset fields as well would wipe what an earlier display asked. A
    // view_side of 0 means no view picture.
    void want_cover(SongCoverWants& w) const noexcept override {
        if (asks.card) w.card = asks.card;
        if (asks.jacket) w.jacket = asks.jacket;
        if (asks.view_side) w.view_side = asks.view_side;
    }
    void on_song_cover(const SongCover& c) noexcept override {
        // The log is shared by the displays of a test and shows the order between them; got
        // belongs to this display alone. The log must outlive the display, which keeps a reference
        // to it.
        log.push_back(name + " " + c.path);
        got.push_back(c);
    }
    std::string name;
    std::vector<std::string>& log;
    SongCoverWants asks;
    std::vector<SongCover> got;
};

// The path is the one part of a start that differs between these tests.
SongStart start_of(const std::string& path) { return SongStart{path, Song{}, 100}; }

TEST(NowPlayingCover, OneReadOffThisThreadGivesEveryDisplayItsSize) {
    const std::string& jpg = test::fixture_bytes("cover.jpg");
    Files files;
    files.st->covers["/a.mp3"] = jpg;
    CoverService service(files.fn(), {});
    NowPlayingCover holder(service);
    std::vector<std::string> log;
    Display jacket("jacket", log, {std::nullopt, RoundedSide{200, 16}, 0});
    Display card("card", log, {RoundedSide{56, 8}, std::nullopt, 0});
    Display view("view", log, {std::nullopt, std::nullopt, 300});
    Display mpris("mpris", log, {});
    // The hand-over is expected in this order of adding, which differs from the order of the
    // fields in SongCoverWants.
    for (Display* d : {&jacket, &card, &view, &mpris}) holder.add_listener(*d);

    holder.on_song_started(start_of("/a.mp3"));
    EXPECT_TRUE(log.empty()) << "handed over later, from the event loop";
    ASSERT_TRUE(pump_until([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"jacket /a.mp3", "card /a.mp3", "view /a.mp3", "mpris /a.mp3"}));
    EXPECT_EQ(service.reads(), 1u);
    EXPECT_EQ(files.read_count(), 1u);
    EXPECT_FALSE(files.st->read_on_ui);

    // This display asked for no size, so looking at its copy shows that a listener is given the
    // whole cover and not just its own part.
    const SongCover& c = mpris.got.at(0);
    const SongCoverWants all{RoundedSide{56, 8}, RoundedSide{200, 16}, 300};
    EXPECT_EQ(c.made_for, all);
    EXPECT_EQ(c.bytes, jpg);
    const auto card_want = image::make_rounded_cover(jpg, 56, 8);
    const auto jacket_want = image::make_rounded_cover(jpg, 200, 16);
    const auto view_want = make_view_picture(jpg, 300);
    ASSERT_TRUE(c.card && c.jacket && c.view_picture && card_want && jacket_want && view_want);
    EXPECT_EQ(argb(*c.card), argb(*card_want));
    EXPECT_EQ(argb(*c.jacket), argb(*jacket_want));
    // Compared without argb(), so the pixel format has to match as well as the pixels.
    EXPECT_EQ(*c.view_picture, *view_want);
    EXPECT_FALSE(c.view_picture->hasAlphaChannel());
    for (Display* d : {&jacket, &card, &view}) {
        ASSERT_EQ(d->got.size(), 1u);
        EXPECT_EQ(d->got[0].bytes, c.bytes);
    }
}

// Each size follows what was asked and what the file holds.
TEST(NowPlayingCover, SizesFollowTheAskAndTheFile) {
    const std::string& png = test::fixture_bytes("cover.png");
    struct Case {
        const char* name;
        std::optional<std::string> file_cover;
        SongCoverWants asks;
        // Whether each size is expected: it must have been asked for, and the file must hold a
        // picture to make it from.
        bool card, jacket, view;
    };
    const std::vector<Case> cases = {
        {"no cover", std::nullopt, {RoundedSide{56, 8}, RoundedSide{90, 16}, 200}, false, false, false},
        {"not an image",
         std::string("plain text"),
         {RoundedSide{56, 8}, RoundedSide{90, 16}, 200},
         false,
         false,
         false},
        {"only the card", png, {RoundedSide{56, 8}, std::nullopt, 0}, true, false, false},
        {"jacket and view", png, {std::nullopt, RoundedSide{90, 16}, 200}, false, true, true},
    };
    for (const Case& c : cases) {
        Files files;
        files.st->covers["/a.mp3"] = c.file_cover;
        CoverService service(files.fn(), {});
        NowPlayingCover holder(service);
        std::vector<std::string> log;
        Display d("d", log, c.asks);
        holder.add_listener(d);
        holder.on_song_started(start_of("/a.mp3"));
        ASSERT_TRUE(pump_until([&] { return !d.got.empty(); })) << c.name;
        const SongCover& got = d.got[0];
        // A cover is handed over even when there is no picture in it. For the plain text the
        // display gets the stored bytes with empty sizes, and for a file without a cover it gets
        // nullopt.
        EXPECT_EQ(got.bytes, c.file_cover) << c.name;
        EXPECT_EQ(got.card.has_value(), c.card) << c.name;
        EXPECT_EQ(got.jacket.has_value(), c.jacket) << c.name;
        EXPECT_EQ(got.view_picture.has_value(), c.view) << c.name;
        if (got.jacket) EXPECT_EQ(got.jacket->size(), QSize(90, 90)) << c.name;
        if (got.card) EXPECT_EQ(got.card->size(), QSize(56, 56)) << c.name;
    }
}

// Start A, start B, A's cover comes: dropped; B's is the one shown, in
// whichever order the two come.
TEST(NowPlayingCover, ACoverThatComesAfterTheNextStartIsDropped) {
    for (const bool a_last : {true, false}) {
        Files files;
        // Text will do as a cover here, since the display asks for no size and only the bytes are
        // compared.
        files.st->covers["/a.mp3"] = std::string("cover of a");
        files.st->covers["/b.mp3"] = std::string("cover of b");
        // The held path is the one that has to come last: with a_last B arrives first and A
        // follows, otherwise A arrives while B is still being read.
        files.st->held = {a_last ? "/a.mp3" : "/b.mp3"};
        CoverService service(files.fn(), {});
        NowPlayingCover holder(service);
        std::vector<std::string> log;
        Display d("d", log, {});
        holder.add_listener(d);

        holder.on_song_started(start_of("/a.mp3"));
        // The event loop does not run between the two starts, so A's cover cannot be handed over
        // before B has started.
        holder.on_song_started(start_of("/b.mp3"));
        // With A held, a count of two also shows that B's read does not have to wait for A's.
        ASSERT_TRUE(pump_until([&] { return files.read_count() == 2; }));
        if (a_last) {
            // B must be shown before A is let go, or the order this round is about would be left
            // to chance.
            ASSERT_TRUE(pump_until([&] { return !log.empty(); }));
            files.release("/a.mp3");
        } else {
            // A's read is done and handed over before B's is released.
            pump_until([] { return false; }, std::chrono::milliseconds(300));
            files.release("/b.mp3");
            ASSERT_TRUE(pump_until([&] { return !log.empty(); }));
        }
        // Far longer than a read and a hand-over take.
        pump_until([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(log, std::vector<std::string>{"d /b.mp3"}) << (a_last ? "A after B" : "A before B");
        EXPECT_EQ(d.got.size(), 1u);
        if (!d.got.empty()) EXPECT_EQ(d.got.back().bytes, std::string("cover of b"));
    }
}

// A holder gone before its cover comes hands nothing to anyone.
TEST(NowPlayingCover, NothingComesOnceTheHolderIsGone) {
    Files files;
    files.st->covers["/a.mp3"] = std::string("cover of a");
    files.st->held = {"/a.mp3"};
    CoverService service(files.fn(), {});
    std::vector<std::string> log;
    // The display, its log and the service are declared outside the block and outlive the holder,
    // so a late hand-over would show up in the log.
    Display d("d", log, {});
    {
        NowPlayingCover holder(service);
        holder.add_listener(d);
        holder.on_song_started(start_of("/a.mp3"));
        // The holder has to go while the read is under way; without the wait it could be gone
        // before the read began.
        ASSERT_TRUE(pump_until([&] { return files.read_count() == 1; }));
    }
    files.release("/a.mp3");
    // Runs the event loop long enough for a wrong hand-over to arrive. Without it the log would be
    // empty whatever happened.
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace velmora
