// SPDX-License-Identifier: GPL-3.0-or-later
// The settings writer: saves leave the caller at once, are all written in the
// order given, and a flush (as at closing) waits until they are on disk.
#include "app/settings_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Runs SettingsWriter with save functions that the tests control, and with its own saving to a
// real file. The snapshots differ only in volume, so a list of volumes tells which saves ran and
// in what order. GatedSaves holds saves back until the test opens a promise, and FlakySaves fails
// until it is told not to; both record under a mutex, because saves run while the test thread
// carries on. A failed save stays pending for one more try, made by the next save, a flush or the
// destructor.
SettingsSnapshot snapshot(double volume) {
    SettingsSnapshot s;
    s.registered_folders = {"/music"};
    s.current_volume_val = volume;
    s.geometry = "800x600+0+0";
    s.column_widths = default_column_widths();
    return s;
}

// A save that waits until the test lets it go, as a rename behind a busy disk does.
struct GatedSaves {
    std::promise<void> open;
    // Shared, so that each save can wait on the same gate; once it is open, later saves pass
    // straight through. It is made from open, which therefore has to be declared first.
    std::shared_future<void> gate = open.get_future().share();
    std::mutex mutex;
    std::vector<double> written;  // volumes, in the order written
    // The function keeps a pointer to this object, so the tests declare the saves before the
    // writer, which is then destroyed first.
    SettingsWriter::SaveFn fn() {
        return [this](const SettingsSnapshot& s, const std::string&) {
            gate.wait();
            // Locked only after the wait. Holding the mutex at the closed gate would block the
            // test's own look at written, which comes before it opens the gate.
            std::lock_guard lock(mutex);
            written.push_back(s.current_volume_val);
            return true;
        };
    }
};

TEST(SettingsWriter, SaveReturnsWhileTheDiskIsSlowAndEverySaveIsWrittenInOrder) {
    GatedSaves saves;
    SettingsWriter writer("unused.json", saves.fn());
    const auto t0 = std::chrono::steady_clock::now();
    // 40 comes twice, so a writer that merged equal or waiting states would fail the final
    // comparison.
    for (double v : {10.0, 40.0, 70.0, 40.0}) writer.save(snapshot(v));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    {
        std::lock_guard lock(saves.mutex);
        EXPECT_TRUE(saves.written.empty());
    }
    // On a thread of its own, because the flush cannot return until the gate is open and this
    // thread is the one that opens it.
    auto flushed = std::async(std::launch::async, [&] { writer.flush(); });
    EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a flush returned before the saves were written";
    saves.open.set_value();
    flushed.get();
    std::lock_guard lock(saves.mutex);
    EXPECT_EQ(saves.written, (std::vector<double>{10.0, 40.0, 70.0, 40.0}));
}

TEST(SettingsWriter, TheFileHoldsTheLastSaveOnceFlushedOrDestroyed) {
    struct Case {
        const char* name;
        bool destroy;  // else flush
    };
    for (const Case c : {Case{"flush", false}, Case{"destroy", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = (dir.path() / "settings.json").string();
        auto writer = std::make_unique<SettingsWriter>(file);
        // Makes 21 quick saves, from 0 to 100 in steps of 5; only the last may be left in the
        // file.
        for (int v = 0; v <= 100; v += 5) writer->save(snapshot(v));
        if (c.destroy)
            writer.reset();
        else
            writer->flush();
        EXPECT_EQ(test::read_file_bytes(file), settings_text(snapshot(100)));
    }
}

TEST(SettingsWriter, AFailedSaveStillPrintsItsLine) {
    test::TempDir dir;
    const std::string file = (dir.path() / "missing" / "settings.json").string();
    testing::internal::CaptureStdout();
    {
        // The inner block destroys the writer before the capture ends, so a further try by the
        // destructor would add a fourth line and be noticed.
        SettingsWriter writer(file);
        writer.save(snapshot(30));
        writer.save(snapshot(60));
        writer.flush();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t lines = 0;
    for (std::size_t at = out.find("設定保存エラー: "); at != std::string::npos;
         at = out.find("設定保存エラー: ", at + 1))
        ++lines;
    // The two saves, and the one more try of the last at the flush.
    EXPECT_EQ(lines, 3u) << out;
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A save that fails while `failing` holds, as on a full disk or a passing I/O fault.
struct FlakySaves {
    std::mutex mutex;
    bool failing = true;
    std::vector<std::pair<double, bool>> tries;  // volume, written
    SettingsWriter::SaveFn fn() {
        return [this](const SettingsSnapshot& s, const std::string&) {
            std::lock_guard lock(mutex);
            // The try is recorded and its result settled under one lock, so set_failing cannot
            // slip in between and make the two disagree.
            tries.emplace_back(s.current_volume_val, !failing);
            return !failing;
        };
    }
    void set_failing(bool f) {
        std::lock_guard lock(mutex);
        failing = f;
    }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<std::pair<double, bool>> seen() {
        std::lock_guard lock(mutex);
        return tries;
    }
};

TEST(SettingsWriter, AFailedSaveIsTriedAgainAtTheNextSaveAndAtTheClose) {
    using Tries = std::vector<std::pair<double, bool>>;
    {
        SCOPED_TRACE("at the close (flush)");
        FlakySaves saves;
        SettingsWriter writer("unused.json", saves.fn());
        writer.save(snapshot(30));
        // The first try must have failed before the fault is lifted; otherwise 30 could be written
        // at once and there would be no retry to see.
        test::pump_until([&] { return !saves.seen().empty(); }, 5000);
        saves.set_failing(false);
        writer.flush();
        EXPECT_EQ(saves.seen(), (Tries{{30, false}, {30, true}}));
        writer.flush();  // nothing left to write
        EXPECT_EQ(saves.seen().size(), 2u);
    }
    {
        SCOPED_TRACE("a lasting fault: one more try, then no more");
        FlakySaves saves;
        {
            SettingsWriter writer("unused.json", saves.fn());
            writer.save(snapshot(30));
            writer.flush();
            writer.flush();
        }
        // Two flushes and the destructor follow the failed save, yet there are only two tries: the
        // first flush uses up the retry and the state is then given up.
        EXPECT_EQ(saves.seen(), (Tries{{30, false}, {30, false}}));
    }
    {
        SCOPED_TRACE("at the next save, which writes the newer state");
        FlakySaves saves;
        SettingsWriter writer("unused.json", saves.fn());
        writer.save(snapshot(30));
        test::pump_until([&] { return !saves.seen().empty(); }, 5000);
        saves.set_failing(false);
        writer.save(snapshot(60));
        writer.flush();
        // 30 is not tried again on its own, as the newer state replaces it.
        EXPECT_EQ(saves.seen(), (Tries{{30, false}, {60, true}}));
    }
    {
        SCOPED_TRACE("when the writer ends");
        FlakySaves saves;
        {
            // In a block of its own so that the destructor makes the retry, and has finished,
            // before the tries are read.
            SettingsWriter writer("unused.json", saves.fn());
            writer.save(snapshot(30));
            test::pump_until([&] { return !saves.seen().empty(); }, 5000);
            saves.set_failing(false);
        }
        EXPECT_EQ(saves.seen(), (Tries{{30, false}, {30, true}}));
    }
}

}  // namespace
}  // namespace velmora
