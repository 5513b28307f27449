// SPDX-License-Identifier: GPL-3.0-or-later
// One program per data folder, and the quit signals reaching the event loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "tests/common/test_util.h"

using namespace velmora;
using velmora::test::pump_until;

TEST(SingleInstanceTest, SecondClaimOfAFolderRaisesTheFirstOthersRunBeside) {
    // Unique folders per run, so that a program of the suite running elsewhere cannot meet these.
    velmora::test::TempDir a_dir, b_dir;
    const std::string a = a_dir.str(), b = b_dir.str();
    EXPECT_NE(SingleInstance::server_name(a), SingleInstance::server_name(b));
    EXPECT_EQ(SingleInstance::server_name(a), SingleInstance::server_name(a));

    int raised_a = 0, raised_b = 0;
    auto first_a = std::make_unique<SingleInstance>(a);
    first_a->set_on_raise([&] { ++raised_a; });
    ASSERT_TRUE(first_a->claim());

    SingleInstance first_b(b);
    first_b.set_on_raise([&] { ++raised_b; });
    EXPECT_TRUE(first_b.claim()) << "another folder runs beside";

    for (int i = 1; i <= 2; ++i) {
        SingleInstance again(a);
        EXPECT_FALSE(again.claim());
        EXPECT_TRUE(pump_until([&] { return raised_a == i; }, 5000)) << "raise request " << i;
    }
    EXPECT_EQ(raised_b, 0);

    // The name goes with its holder: the next start of the folder serves it.
    first_a.reset();
    SingleInstance next(a);
    EXPECT_TRUE(next.claim());
}

TEST(QuitSignalsTest, EachSignalReachesTheLoopOnceOnceWatched) {
    std::vector<int> got;
    QuitSignals quit;
    quit.watch([&](int s) { got.push_back(s); });
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGHUP}) {
        const std::size_t before = got.size();
        std::raise(s);
        EXPECT_EQ(got.size(), before) << "reported only from the event loop";
        ASSERT_TRUE(pump_until([&] { return got.size() == before + 1; }, 5000)) << s;
    }
    EXPECT_EQ(got, (std::vector<int>{SIGHUP, SIGTERM, SIGINT, SIGHUP}));
}

TEST(QuitSignalsTest, BeforeWatchingASignalEndsTheProcessEvenWhenItIsBlocked) {
    // A start blocked before its event loop (here: opening a FIFO nobody
    // writes) still ends at once, by the signal.
    velmora::test::TempDir dir;
    const std::string fifo = (dir.path() / "settings.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int s : QuitSignals::SIGNALS) {
        SCOPED_TRACE(s);
        const pid_t pid = ::fork();
        if (pid == 0) {
            QuitSignals::install();
            const int fd = ::open(fifo.c_str(), O_RDONLY);  // blocks
            ::_exit(fd >= 0 ? 3 : 4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::kill(pid, s), 0);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                FAIL() << "the signal did not end the blocked start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s) << status;
    }
}
