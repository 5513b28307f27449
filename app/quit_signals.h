#pragma once
// SIGTERM, SIGINT and SIGHUP as requests to close the window. A signal
// handler may do next to nothing, so it only writes the signal's number into
// a pipe; the event loop reads the pipe and runs the normal close path.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velmora {

class QuitSignals : public QObject {
public:
    // Installs the handlers at once: a signal that comes before watch() waits
    // in the pipe. One object at a time; the destructor restores the default
    // handling.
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
