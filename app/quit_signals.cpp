// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace velmora {

namespace {

int pipe_fds[2] = {-1, -1};
bool owned = false;
volatile sig_atomic_t watched = 0;

extern "C" void on_quit_signal(int signo) {
    if (!watched) {
        // Before the event loop: end as the signal's default does. The signal
        // is blocked while this runs, so it is taken once the handler returns.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(signo, &dfl, nullptr);
        ::raise(signo);
        return;
    }
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Non-blocking: with the pipe full, more of the same request is lost, not waited for.
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

const int QuitSignals::SIGNALS[3] = {SIGTERM, SIGINT, SIGHUP};

void QuitSignals::install() {
    if (pipe_fds[0] >= 0) return;
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("QuitSignals: no pipe");
    watched = 0;
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : SIGNALS) ::sigaction(s, &sa, nullptr);
}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (owned) throw std::logic_error("QuitSignals: one at a time");
    install();
    owned = true;
}

QuitSignals::~QuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : SIGNALS) ::sigaction(s, &sa, nullptr);
    delete notifier_;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    pipe_fds[0] = pipe_fds[1] = -1;
    watched = 0;
    owned = false;
}

void QuitSignals::watch(std::function<void(int)> on_signal) {
    on_signal_ = std::move(on_signal);
    if (!notifier_) {
        notifier_ = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    watched = 1;
}

void QuitSignals::drain() {
    unsigned char buf[64];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) on_signal_(buf[i]);  // set by watch(), which connects this
}

}  // namespace velmora
