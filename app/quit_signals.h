// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP. From install(), the first thing the program
// does, until watch(): each ends the process at once, by that signal, as its
// default would (nothing is shown or saved yet, and a start blocked anywhere
// still ends). From watch() on, each is a request to close the window: the
// handler only writes the signal's number into a pipe, and the event loop
// reads it and runs the normal close path.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velmora {

class QuitSignals : public QObject {
public:
    // Installs the handlers (once; later calls do nothing until the object
    // that owns them is destroyed).
    static void install();

    // Installs them when install() has not. One object at a time; the
    // destructor restores the default handling.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // From now on each signal runs `on_signal(signo)` on this thread's event loop.
    void watch(std::function<void(int)> on_signal);

    static const int SIGNALS[3];

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> on_signal_;
};

}  // namespace velmora
