// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/start_notice.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace velmora {

bool show_start_notice(QDBusConnection bus, const QString& summary, const QString& text) {
    if (!bus.isConnected()) return false;
    QDBusMessage m =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints["urgency"] = QVariant::fromValue(uchar(2));  // critical: stays until dismissed
    hints["desktop-entry"] = QString("velmora");
    m << QString("Velmora") << uint(0) << QString("velmora") << summary << text << QStringList() << hints
      << int(-1);
    const QDBusMessage reply = bus.call(m, QDBus::Block, START_NOTICE_WAIT_MS);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool show_start_notice(const QString& summary, const QString& text) {
    // Without an address there is no session bus to look for: libdbus would
    // otherwise try to start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo::exists(runtime + "/bus")) return false;
    }
    return show_start_notice(QDBusConnection::sessionBus(), summary, text);
}

}  // namespace velmora
