// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off from worker threads to the owner's thread: tasks run there,
// in the order posted, only once the event loop turns, and not at all once
// the poster is detached.
#include "library/thread_poster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(ThreadPoster, WorkersTasksRunOnTheOwnersThreadInOrder) {
    QObject context;
    auto poster = std::make_shared<ThreadPoster>(&context);
    std::vector<int> ran;
    std::vector<bool> on_owner;
    QThread* owner = QThread::currentThread();
    std::thread worker([&, poster] {
        for (int i = 0; i < 50; ++i)
            poster->post([&, i] {
                ran.push_back(i);
                on_owner.push_back(QThread::currentThread() == owner);
            });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing before the loop turns
    QCoreApplication::processEvents();
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
    for (bool b : on_owner) EXPECT_TRUE(b);
}

TEST(ThreadPoster, NothingArrivesAfterTheOwnerDetached) {
    std::vector<int> ran;
    auto poster = std::make_shared<ThreadPoster>(nullptr);
    {
        QObject context;
        poster = std::make_shared<ThreadPoster>(&context);
        poster->post([&] { ran.push_back(1); });
        QCoreApplication::processEvents();
        poster->detach();
    }
    // The context is gone; a late worker still holds the poster.
    std::thread([poster, &ran] { poster->post([&] { ran.push_back(2); }); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>{1});
}

}  // namespace
}  // namespace velmora
