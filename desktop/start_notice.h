// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A start that cannot go on tells the desktop as well as standard error: a
// notification through org.freedesktop.Notifications on the session bus, so
// that a start from the menu never fails unseen. Needs a QCoreApplication.
#include <QDBusConnection>
#include <QString>

namespace velmora {

inline constexpr int START_NOTICE_WAIT_MS = 2000;

// Shows `text` as a critical notification titled `summary`; waits for the
// notification server's answer (at most START_NOTICE_WAIT_MS). False when
// there is no bus or no server, or it refused.
bool show_start_notice(QDBusConnection bus, const QString& summary, const QString& text);
// The same on the user's session bus, when one is to be had.
bool show_start_notice(const QString& summary, const QString& text);

}  // namespace velmora
