// SPDX-License-Identifier: GPL-3.0-or-later
// The start-failure notification as a notification server on a private bus
// receives it; without a server the call gives up and says so.
#include "desktop/start_notice.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <future>
#include <thread>

namespace velmora {
namespace {

// The server side of org.freedesktop.Notifications, as much as Notify.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList texts;  // app name, icon, summary, body
    QVariantMap hints;
    int timeout = 0;
public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& h, int expire) {
        texts = {app, icon, summary, body};
        hints = h;
        timeout = expire;
        return 7;
    }
};

TEST(StartNotice, TheServerGetsTheTextAsACriticalNotification) {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is needed for this test";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

    QDBusConnection program = QDBusConnection::connectToBus(address, "notice-program");
    // No server yet: false, and soon.
    EXPECT_FALSE(show_start_notice(program, "Music Player Velmora", "velmora: nothing"));

    // The server answers on a thread of its own, as a real one would from its process.
    std::promise<void> ready;
    std::promise<void> done;
    QStringList texts;
    QVariantMap hints;
    int timeout = 0;
    std::thread server([&] {
        FakeNotifications fake;
        QDBusConnection bus = QDBusConnection::connectToBus(address, "notice-server");
        bus.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots);
        bus.registerService("org.freedesktop.Notifications");
        ready.set_value();
        QEventLoop loop;
        auto finished = done.get_future();
        while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            loop.processEvents(QEventLoop::AllEvents, 10);
        texts = fake.texts;
        hints = fake.hints;
        timeout = fake.timeout;
        QDBusConnection::disconnectFromBus("notice-server");
    });
    ready.get_future().get();
    const QString text = "velmora: cannot read the song database \"music_db.db\": file is not a database";
    EXPECT_TRUE(show_start_notice(program, "Music Player Velmora", text));
    done.set_value();
    server.join();

    EXPECT_EQ(texts, (QStringList{"Velmora", "velmora", "Music Player Velmora", text}));
    EXPECT_EQ(hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(timeout, -1);
    QDBusConnection::disconnectFromBus("notice-program");
    daemon.kill();
    daemon.waitForFinished();
}

}  // namespace
}  // namespace velmora

#include "start_notice_test.moc"
