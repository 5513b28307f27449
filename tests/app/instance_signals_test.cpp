// One program per data folder, and the quit signals reaching the event loop.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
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

TEST(QuitSignalsTest, EachSignalReachesTheLoopOnceAlsoWhenSentBeforeWatching) {
    std::vector<int> got;
    QuitSignals quit;
    std::raise(SIGHUP);  // before watch(): waits in the pipe
    quit.watch([&](int s) { got.push_back(s); });
    EXPECT_TRUE(got.empty()) << "reported only from the event loop";
    ASSERT_TRUE(pump_until([&] { return got.size() == 1; }, 5000));
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        std::raise(s);
        ASSERT_TRUE(pump_until([&] { return !got.empty() && got.back() == s; }, 5000)) << s;
    }
    EXPECT_EQ(got, (std::vector<int>{SIGHUP, SIGTERM, SIGINT, SIGHUP}));
}
