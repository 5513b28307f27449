// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later start waits for the holder: to connect, and to take the line.
constexpr int CONNECT_WAIT_MS = 1000;
constexpr int SEND_WAIT_MS = 2000;
// How long a later start keeps trying while the holder has its lock but no socket yet.
constexpr int HOLDER_WAIT_MS = 3000;
constexpr int ACCEPT_BACKOFF_MS = 200;
constexpr int WATCHDOG_MS = 2000;

// An address as sockaddr_un: a path, or an abstract name (leading NUL).
bool make_address(const std::string& address, bool abstract, sockaddr_un& sa, socklen_t& len) {
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    const std::size_t room = sizeof sa.sun_path - 1;
    if (address.size() > room || address.empty()) return false;
    std::memcpy(sa.sun_path + (abstract ? 1 : 0), address.data(), address.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 1 : 0));
    return true;
}

// The user id at the other end of a connected socket, or no value.
std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & events);
    }
}

bool write_all_until(int fd, const std::string& data, Clock::time_point deadline) {
    std::size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

}  // namespace

struct SingleInstance::Client {
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
    MessageReader reader;
};

QString SingleInstance::server_name(const std::string& canonical_folder) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical_folder), QCryptographicHash::Sha256);
    return QStringLiteral("velmora-%1-%2").arg(::geteuid()).arg(QString::fromLatin1(hash.toHex().left(32)));
}

std::optional<std::string> SingleInstance::private_runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return std::nullopt;
    struct stat st {};
    if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077))
        return std::nullopt;
    return std::string(dir);
}

SingleInstance::SingleInstance(const std::string& canonical_folder, std::optional<std::string> runtime_dir,
                               QObject* parent)
    : QObject(parent),
      base_name_(server_name(canonical_folder).toStdString()),
      runtime_dir_(std::move(runtime_dir)) {}

SingleInstance::~SingleInstance() {
    while (!clients_.empty()) drop(clients_.begin()->first);
    release();
}

void SingleInstance::release() {
    for (auto& l : listeners_) stop_listening(*l);
    listeners_.clear();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

bool SingleInstance::is_listening() const {
    if (listeners_.empty()) return false;
    for (const auto& l : listeners_)
        if (l->fd < 0) return false;
    return true;
}

void SingleInstance::set_handler(const std::string& command, bool takes_argument, Handler handler) {
    commands_[command] = Command{takes_argument, std::move(handler)};
}

SingleInstance::Claim SingleInstance::claim(const InstanceMessage& request) {
    const std::optional<std::string> line = format_instance_message(request);
    if (!line) return Claim::SERVING;  // nothing to hand over: a programming error, run
    release();
    if (runtime_dir_) {
        const std::string path = *runtime_dir_ + "/" + base_name_ + ".sock";
        sockaddr_un sa{};
        socklen_t len = 0;
        if (make_address(path, false, sa, len)) {
            const Claim c = claim_in_runtime_dir(path, *line);
            if (c != Claim::SERVING) return c;
        }
    }
    // Also (or only) an abstract name: a holder that has one is found here.
    const Claim c = claim_abstract(*line);
    if (c != Claim::SERVING) release();
    return c;
}

SingleInstance::Claim SingleInstance::claim_in_runtime_dir(const std::string& path, const std::string& line) {
    const std::string lock_path = *runtime_dir_ + "/" + base_name_ + ".lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (lock < 0 || ::fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        // The folder passed the check but its lock cannot be had: the abstract name still guards.
        if (lock >= 0) ::close(lock);
        return Claim::SERVING;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(HOLDER_WAIT_MS);
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            lock_fd_ = lock;
            auto l = std::make_unique<Listener>();
            l->address = path;
            // Without a socket the lock still guards; the watchdog tries again.
            start_listening(*l);
            listeners_.push_back(std::move(l));
            return Claim::SERVING;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(lock);
            return Claim::SERVING;
        }
        // Held: the holder listens right after taking the lock.
        if (send_to(path, false, line) == Sent::DELIVERED) {
            ::close(lock);
            return Claim::HANDED_OVER;
        }
        if (remaining_ms(deadline) == 0) {
            ::close(lock);
            return Claim::NO_ANSWER;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SingleInstance::Claim SingleInstance::claim_abstract(const std::string& line) {
    for (int slot = 0; slot < ABSTRACT_SLOTS; ++slot) {
        auto l = std::make_unique<Listener>();
        l->address = base_name_ + (slot ? "-" + std::to_string(slot) : "");
        l->abstract = true;
        // A name that is bound but not (yet) listening: one of ours between
        // bind and listen, or someone else's. A few tries, then the next name.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (start_listening(*l)) {
                listeners_.push_back(std::move(l));
                return Claim::SERVING;
            }
            if (errno != EADDRINUSE) return Claim::SERVING;  // no socket to be had at all: run as it is
            const Sent sent = send_to(l->address, true, line);
            if (sent == Sent::DELIVERED) return Claim::HANDED_OVER;
            if (sent == Sent::NOT_DELIVERED) return Claim::NO_ANSWER;
            if (sent == Sent::NOT_OURS) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    // Every name is held by someone else: run without one rather than not at all.
    return Claim::SERVING;
}

SingleInstance::Sent SingleInstance::send_to(const std::string& address, bool abstract,
                                             const std::string& line) {
    sockaddr_un sa{};
    socklen_t len = 0;
    if (!make_address(address, abstract, sa, len)) return Sent::NO_SERVER;
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return Sent::NO_SERVER;
    const Clock::time_point connect_deadline = Clock::now() + std::chrono::milliseconds(CONNECT_WAIT_MS);
    int rc = ::connect(s.fd, reinterpret_cast<const sockaddr*>(&sa), len);
    if (rc != 0 && errno == EAGAIN) {
        // The holder's queue is full: a Unix socket gives no "in progress", so try again until the deadline.
        while (rc != 0 && errno == EAGAIN && remaining_ms(connect_deadline) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            rc = ::connect(s.fd, reinterpret_cast<const sockaddr*>(&sa), len);
        }
        if (rc != 0) return Sent::NOT_DELIVERED;
    }
    if (rc != 0) return Sent::NO_SERVER;
    // Nothing goes to a server of another user, not even the command.
    const std::optional<uid_t> uid = peer_uid(s.fd);
    if (!uid || *uid != ::geteuid()) return Sent::NOT_OURS;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SEND_WAIT_MS);
    if (!write_all_until(s.fd, line, deadline)) return Sent::NOT_DELIVERED;
    // The whole line is in the holder's socket: it runs the command once its
    // event loop comes round. Its answer is not waited for, so a holder
    // that is busy for a moment does not hold this start up.
    return Sent::DELIVERED;
}

bool SingleInstance::start_listening(Listener& l) {
    stop_listening(l);
    sockaddr_un sa{};
    socklen_t len = 0;
    if (!make_address(l.address, l.abstract, sa, len)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A path socket left by a holder that ended: the lock is ours, so is the name.
    if (!l.abstract) ::unlink(l.address.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0 || ::listen(fd, MAX_CLIENTS) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    l.fd = fd;
    struct stat st {};
    if (!l.abstract && ::stat(l.address.c_str(), &st) == 0) {
        l.dev = st.st_dev;
        l.ino = st.st_ino;
    }
    l.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(l.notifier, &QSocketNotifier::activated, this, [this, &l] { on_acceptable(l); });
    if (!watchdog_) {
        watchdog_ = new QTimer(this);
        connect(watchdog_, &QTimer::timeout, this, [this] { check_sockets(); });
        watchdog_->start(WATCHDOG_MS);
    }
    return true;
}

void SingleInstance::stop_listening(Listener& l) {
    if (l.notifier) {
        // Later: this may run inside the notifier's own signal.
        l.notifier->setEnabled(false);
        l.notifier->deleteLater();
        l.notifier = nullptr;
    }
    if (l.fd < 0) return;
    ::close(l.fd);
    l.fd = -1;
    struct stat st {};
    // Only the socket this program made goes (a later holder's stays).
    if (!l.abstract && ::lstat(l.address.c_str(), &st) == 0 && st.st_ino == l.ino && st.st_dev == l.dev)
        ::unlink(l.address.c_str());
}

void SingleInstance::check_sockets() {
    for (auto& l : listeners_) {
        if (l->fd >= 0) {
            if (l->abstract) continue;  // nobody can take an abstract name from its holder
            struct stat st {};
            if (::lstat(l->address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == l->ino &&
                st.st_dev == l->dev)
                continue;
            // Removed or replaced (a cleaner of old files, say): the lock is still ours.
            l->ino = 0;
        }
        start_listening(*l);
    }
}

void SingleInstance::on_acceptable(Listener& l) {
    for (;;) {
        const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: the connection waits in the queue.
                QSocketNotifier* n = l.notifier;
                n->setEnabled(false);
                QTimer::singleShot(ACCEPT_BACKOFF_MS, n, [n] { n->setEnabled(true); });
                return;
            }
            // The socket itself is broken: a new one (at once, or by the watchdog).
            start_listening(l);
            return;
        }
        const std::optional<uid_t> uid = peer_uid(fd);
        if (!uid || *uid != ::geteuid() || static_cast<int>(clients_.size()) >= MAX_CLIENTS) {
            // Another user's connection, or one too many: closed unread and unanswered.
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client->notifier, &QSocketNotifier::activated, this, [this, fd] { on_readable(fd); });
        client->timer = new QTimer(this);
        client->timer->setSingleShot(true);
        connect(client->timer, &QTimer::timeout, this, [this, fd] { drop(fd); });
        client->timer->start(CLIENT_TIMEOUT_MS);
        clients_[fd] = std::move(client);
        // The line may be there already.
        on_readable(fd);
    }
}

void SingleInstance::on_readable(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        drop(fd);
        return;
    }
    MessageReader& reader = it->second->reader;
    if (reader.feed(std::string_view(buf, static_cast<std::size_t>(n))) == MessageReader::State::NEED_MORE)
        return;
    const std::optional<InstanceMessage> message = reader.state() == MessageReader::State::COMPLETE
                                                       ? parse_instance_message(reader.line())
                                                       : std::nullopt;
    const Command* command = nullptr;
    if (message) {
        auto c = commands_.find(message->command);
        if (c != commands_.end() && c->second.takes_argument == message->has_argument) command = &c->second;
    }
    const std::string_view reply = command ? REPLY_OK : REPLY_ERROR;
    // Best effort: the sender need not wait for it.
    [[maybe_unused]] const ssize_t w = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    drop(fd);
    if (command && command->run) {
        const Handler run = command->run;  // the handler may replace itself
        run(message->argument);
    }
}

void SingleInstance::drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    // Deleted later: this may run inside the notifier's or the timer's own signal.
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    it->second->timer->stop();
    it->second->timer->deleteLater();
    clients_.erase(it);
    ::close(fd);
}

std::string canonical_working_directory() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return {};
    const std::filesystem::path canonical = std::filesystem::canonical(cwd, ec);
    return (ec ? cwd : canonical).string();
}

}  // namespace velmora
