// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel: its messages, its handlers, and what other
// users and idle or surplus connections can and cannot do to it.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance_protocol.h"
#include "tests/common/test_util.h"

using namespace velmora;
using velmora::test::pump_until;
using velmora::test::TempDir;

namespace {

// Drives the single-instance channel from both ends: first the message parser and line reader on
// plain strings, then real Unix sockets. In the channel tests one SingleInstance claims a data
// folder and serves, and a later one on the same folder hands its message over, after which the
// test waits for the handler to run. Raw sockets play clients that idle, send bad lines or use up
// descriptors, and forked children act as a second user. Where both kinds of address matter, the
// test repeats its steps for each entry of MODES.
constexpr uid_t NOBODY = 65534;

// The last member tells an empty argument from none: the line "open " gives "" with true, while
// "raise" gives "" with false.
const InstanceMessage RAISE{"raise", "", false};

// The two places the channel can live: a private runtime folder, or the abstract namespace.
struct Mode {
    const char* name;
    bool runtime_dir;
};
// The order matters, as some tests take MODES[0] as the one with the runtime folder.
const Mode MODES[] = {{"runtime dir", true}, {"abstract", false}};

// Two separate folders: the data folder only determines the channel's name, while the runtime
// folder is where a socket file is placed.
struct Place {
    TempDir folder;   // the data folder
    TempDir runtime;  // 0700 (mkdtemp-like): private
    // No value means that the channel has no private folder and lives under an abstract name.
    std::optional<std::string> dir(const Mode& m) const {
        return m.runtime_dir ? std::optional<std::string>(runtime.str()) : std::nullopt;
    }
    // Sets the mode outright, so that it does not depend on the umask or on how TempDir makes its
    // folder.
    Place() { ::chmod(runtime.path().c_str(), 0700); }
};

// A raw client socket connected to the server's address, or -1.
int connect_raw(const std::string& address, bool abstract) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // An abstract name begins after a zero byte, which the zeroed structure already holds, so the
    // copy starts at index 1; a path starts at index 0.
    std::memcpy(sa.sun_path + (abstract ? 1 : 0), address.data(), address.size());
    // Counts exactly the bytes in use. In an abstract name each counted byte is part of the name,
    // so passing the full structure size would address a different, zero-padded name.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 1 : 0));
    // With no descriptor left this gives -1; the connect then fails as well and the caller gets -1
    // like for any refused connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string address_of(const Place& p, const Mode& m, const std::string& folder) {
    // Both modes use the same name derived from the folder: as a file name with ".sock" in the
    // runtime folder, or as it is in the abstract namespace.
    const std::string name = SingleInstance::server_name(folder).toStdString();
    return m.runtime_dir ? p.runtime.str() + "/" + name + ".sock" : name;
}

// True once the server has closed the connection (reads end of file or an error).
bool closed_by_server(int fd) {
    char c;
    // Does not block: EAGAIN means that the connection is open but quiet. A byte that arrives
    // counts as open too, and is used up by this look.
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

TEST(InstanceProtocol, ParsesOnlyWellFormedLines) {
    struct Case {
        std::string line;
        std::optional<InstanceMessage> expected;
    };
    // The length limit includes the newline. "open " has 5 bytes, so an argument of
    // MAX_MESSAGE_BYTES - 6 makes a line of MAX_MESSAGE_BYTES - 1, which just fits with its
    // newline; one byte more is refused. Only the first space separates, so later ones belong to
    // the argument.
    const std::vector<Case> cases = {
        {"raise", InstanceMessage{"raise", "", false}},
        {"open /music/a b.flac", InstanceMessage{"open", "/music/a b.flac", true}},
        {"open ", InstanceMessage{"open", "", true}},
        {"play-pause", InstanceMessage{"play-pause", "", false}},
        {"open caf\xe9.mp3", InstanceMessage{"open", "caf\xe9.mp3", true}},  // file names are bytes
        {"", std::nullopt},
        {" raise", std::nullopt},
        {"Raise", std::nullopt},
        {"raise\r", std::nullopt},
        {std::string("ra\0se", 5), std::nullopt},
        {"open a\rb", std::nullopt},
        {std::string(MAX_COMMAND_BYTES, 'a'),
         InstanceMessage{std::string(MAX_COMMAND_BYTES, 'a'), "", false}},
        {std::string(MAX_COMMAND_BYTES + 1, 'a'), std::nullopt},
        {"open " + std::string(MAX_MESSAGE_BYTES - 6, 'x'),
         InstanceMessage{"open", std::string(MAX_MESSAGE_BYTES - 6, 'x'), true}},
        {"open " + std::string(MAX_MESSAGE_BYTES - 5, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, as some lines are as long as the limits allow.
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(parse_instance_message(c.line), c.expected);
        if (c.expected) {
            // What a later start sends is what the server reads back.
            const auto line = format_instance_message(*c.expected);
            ASSERT_TRUE(line);
            EXPECT_EQ(*line, c.line + "\n");
        }
    }
    // An argument with the flag off is a contradiction; dropping either one silently would send
    // something other than what was asked.
    EXPECT_FALSE(format_instance_message(InstanceMessage{"raise", "x", false}));
    // A newline inside the argument would reach the server as a second line, here "raise".
    EXPECT_FALSE(format_instance_message(InstanceMessage{"open", "a\nraise", true}));
}

TEST(InstanceProtocol, ReaderWaitsForTheWholeLineAndRefusesMoreOrLonger) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        MessageReader::State state;
        std::string line;
    };
    // A second line in the same chunk makes the input invalid, but bytes fed after a complete line
    // change nothing. Reaching MAX_MESSAGE_BYTES without a newline is already too long, since the
    // newline would no longer fit. An invalid reader gives an empty line, and an unfinished one
    // shows what it has so far.
    const std::vector<Case> cases = {
        {"one chunk", {"raise\n"}, MessageReader::State::COMPLETE, "raise"},
        {"byte by byte", {"r", "a", "i", "s", "e", "\n"}, MessageReader::State::COMPLETE, "raise"},
        {"no end yet", {"rai", "se"}, MessageReader::State::NEED_MORE, "raise"},
        {"two lines", {"raise\nraise\n"}, MessageReader::State::INVALID, ""},
        {"bytes after the line", {"raise\n", "x"}, MessageReader::State::COMPLETE, "raise"},
        {"longest",
         {std::string(MAX_MESSAGE_BYTES - 1, 'a'), "\n"},
         MessageReader::State::COMPLETE,
         std::string(MAX_MESSAGE_BYTES - 1, 'a')},
        {"too long", {std::string(MAX_MESSAGE_BYTES - 1, 'a'), "a"}, MessageReader::State::INVALID, ""},
        {"endless", std::vector<std::string>(100, std::string(1000, 'a')), MessageReader::State::INVALID, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageReader r;
        for (const auto& chunk : c.chunks) r.feed(chunk);
        EXPECT_EQ(r.state(), c.state);
        EXPECT_EQ(r.line(), c.line);
    }
}

TEST(SingleInstanceChannel, CommandsReachTheirHandlersWithTheirArguments) {
    for (const Mode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        Place p;
        SingleInstance first(p.folder.str(), p.dir(mode));
        std::vector<std::string> got;
        // Handlers are set before the claim, so they are in place when the first request can
        // arrive.
        first.set_on_raise([&] { got.push_back("raise"); });
        first.set_handler("open", true, [&](const std::string& arg) { got.push_back("open:" + arg); });
        // The message is what would be handed to a running instance. There is none here, so this
        // one becomes the server and its own RAISE is not sent to anybody.
        ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);

        struct Send {
            InstanceMessage message;
            const char* expect;  // what the handlers saw, or nullptr
        };
        const std::vector<Send> sends = {
            {RAISE, "raise"},
            {InstanceMessage{"open", "/m/caf\xe9 1.flac", true}, "open:/m/caf\xe9 1.flac"},
            {InstanceMessage{"open", "", false}, nullptr},        // needs its argument
            {InstanceMessage{"raise", "", true}, nullptr},        // takes none
            {InstanceMessage{"play-pause", "", false}, nullptr},  // nobody registered it
        };
        for (const auto& s : sends) {
            SCOPED_TRACE(s.message.command);
            got.clear();
            SingleInstance later(p.folder.str(), p.dir(mode));
            // Expected even for messages that no handler takes: the result says that a server was
            // reached, not that the command ran.
            EXPECT_EQ(later.claim(s.message), SingleInstance::Claim::HANDED_OVER);
            if (s.expect) {
                ASSERT_TRUE(pump_until([&] { return !got.empty(); }, 5000));
                EXPECT_EQ(got, std::vector<std::string>{s.expect});
            } else {
                // Nothing will happen that could be waited for, so this waits the full 200 ms;
                // checking at once would pass simply by looking too early.
                pump_until([] { return false; }, 200);
                EXPECT_TRUE(got.empty());
            }
        }
        // The server answers: "ok" for a command taken, "error" for any other line.
        for (const auto& [line, reply] : std::vector<std::pair<std::string, std::string_view>>{
                 {"raise\n", REPLY_OK}, {"bogus\n", REPLY_ERROR}, {"raise\nraise\n", REPLY_ERROR}}) {
            // A raw socket, because SingleInstance formats its own messages and could not send two
            // lines in one request.
            const int fd = connect_raw(address_of(p, mode, p.folder.str()), !mode.runtime_dir);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
            std::string answer;
            // Reads until end of file, since the reply may come in pieces. While there is nothing
            // to read, recv gives -1 and the wait goes on; this also checks that the server closes
            // after answering.
            ASSERT_TRUE(pump_until(
                [&] {
                    char buf[16];
                    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0) answer.append(buf, size_t(n));
                    return n == 0;
                },
                5000));
            EXPECT_EQ(answer, reply) << line;
            ::close(fd);
        }
    }
}

TEST(SingleInstanceChannel, IdleConnectionsAreCappedAndDroppedAndRequestsStillArrive) {
    for (const Mode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        Place p;
        SingleInstance first(p.folder.str(), p.dir(mode));
        int raised = 0;
        first.set_on_raise([&] { ++raised; });
        ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);

        std::vector<int> idle;
        // Connections that never send a byte. Events are handled after each one, so the server can
        // take it in and the cap is checked at every step and not just at the end.
        for (int i = 0; i < 60; ++i) {
            const int fd = connect_raw(address_of(p, mode, p.folder.str()), !mode.runtime_dir);
            if (fd >= 0) idle.push_back(fd);
            QCoreApplication::processEvents();
            EXPECT_LE(first.client_count(), SingleInstance::MAX_CLIENTS);
        }
        ASSERT_FALSE(idle.empty());
        // Every idle connection is closed by the server, the ones kept first within the time-out.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(pump_until(
            [&] {
                // Starting again from the first one each time works because a closed connection
                // keeps reporting end of file.
                for (int fd : idle)
                    if (!closed_by_server(fd)) return false;
                return true;
            },
            SingleInstance::CLIENT_TIMEOUT_MS + 3000));
        // All are closed only when the last one is, so this shows that at least one connection was
        // kept for a good part of the time-out and not dropped at once.
        EXPECT_GE(std::chrono::steady_clock::now() - t0,
                  std::chrono::milliseconds(SingleInstance::CLIENT_TIMEOUT_MS / 2));
        EXPECT_EQ(first.client_count(), 0);
        for (int fd : idle) ::close(fd);
        EXPECT_TRUE(first.is_listening());

        // A normal request after the flood shows that the idle connections gave their places back.
        SingleInstance later(p.folder.str(), p.dir(mode));
        EXPECT_EQ(later.claim(RAISE), SingleInstance::Claim::HANDED_OVER);
        EXPECT_TRUE(pump_until([&] { return raised == 1; }, 5000));
    }
}

TEST(SingleInstanceChannel, OutOfDescriptorsTheServerKeepsListening) {
    for (const Mode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        Place p;
        SingleInstance first(p.folder.str(), p.dir(mode));
        int raised = 0;
        first.set_on_raise([&] { ++raised; });
        ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);

        // Leave this process a few descriptors only, and use them up with clients.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        // dup returns the lowest free descriptor, which tells where the free numbers start; it is
        // closed again at once.
        int highest = ::dup(0);
        ::close(highest);
        rlimit low = old;
        // The limit is one above the highest number allowed. If 20 is the lowest free descriptor,
        // the limit becomes 24 and at most 20 to 23 are left.
        low.rlim_cur = rlim_t(highest + 4);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> clients;
        // Eight attempts for at most four descriptors, so the loop ends early with the clients
        // holding the free ones. A connect succeeds without the server accepting it, because the
        // connection waits in the listen queue.
        for (int i = 0; i < 8; ++i) {
            const int fd = connect_raw(address_of(p, mode, p.folder.str()), !mode.runtime_dir);
            if (fd < 0) break;
            clients.push_back(fd);
        }
        pump_until([] { return false; }, 300);  // the server meets EMFILE here
        ::setrlimit(RLIMIT_NOFILE, &old);
        for (int fd : clients) ::close(fd);
        // With descriptors free again, the server gets time to deal with the waiting connections
        // before the real request comes.
        pump_until([] { return false; }, 300);

        EXPECT_TRUE(first.is_listening());
        SingleInstance later(p.folder.str(), p.dir(mode));
        EXPECT_EQ(later.claim(RAISE), SingleInstance::Claim::HANDED_OVER);
        // The clients above sent nothing, so the one raise can only come from the later start.
        EXPECT_TRUE(pump_until([&] { return raised == 1; }, 5000));
    }
}

TEST(SingleInstanceChannel, ARemovedSocketIsMadeAgain) {
    Place p;
    // Only the runtime folder has a socket file that can be removed; an abstract name has no file.
    const Mode mode = MODES[0];
    SingleInstance first(p.folder.str(), p.dir(mode));
    int raised = 0;
    first.set_on_raise([&] { ++raised; });
    ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);
    const std::string sock = address_of(p, mode, p.folder.str());
    // The listening socket itself stays open, but no path leads to it any more, so a later start
    // could not find it until the file is back.
    ASSERT_EQ(::unlink(sock.c_str()), 0);
    struct stat st {};
    // lstat and the type check make sure that a real socket is there, and not a link or a plain
    // file of that name.
    EXPECT_TRUE(pump_until([&] { return ::lstat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); }, 5000));
    SingleInstance later(p.folder.str(), p.dir(mode));
    EXPECT_EQ(later.claim(RAISE), SingleInstance::Claim::HANDED_OVER);
    EXPECT_TRUE(pump_until([&] { return raised == 1; }, 5000));
}

TEST(SingleInstanceChannel, StartsWithAndWithoutTheRuntimeFolderFindEachOther) {
    // One start from a session that has the private folder, one from where it is not set.
    for (const bool first_has_folder : {true, false}) {
        SCOPED_TRACE(first_has_folder ? "first with the folder" : "first without");
        Place p;
        const auto dir = [&](bool with) { return with ? p.dir(MODES[0]) : std::nullopt; };
        SingleInstance first(p.folder.str(), dir(first_has_folder));
        int raised = 0;
        first.set_on_raise([&] { ++raised; });
        ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);
        // Both kinds of later start meet both kinds of first one, four pairs over the outer loop,
        // and each outer pass must count two raises.
        for (const bool with : {true, false}) {
            SingleInstance later(p.folder.str(), dir(with));
            EXPECT_EQ(later.claim(RAISE), SingleInstance::Claim::HANDED_OVER)
                << "later with the folder: " << with;
        }
        EXPECT_TRUE(pump_until([&] { return raised == 2; }, 5000));
    }
}

TEST(SingleInstanceChannel, OnlyAPrivateRuntimeFolderIsUsed) {
    TempDir base;
    // mkdir cuts the mode by the umask, so chmod sets it exactly; 0770 could otherwise come out
    // narrower and test something else.
    const auto dir = [&](const char* name, mode_t mode) {
        const std::string d = (base.path() / name).string();
        ::mkdir(d.c_str(), mode);
        ::chmod(d.c_str(), mode);
        return d;
    };
    const std::string priv = dir("private", 0700);
    const std::string open = dir("open", 0755);
    const std::string group = dir("group", 0770);
    const std::string link = (base.path() / "link").string();
    // The target would qualify by itself, so the refusal of this case is due to the link.
    ASSERT_EQ(::symlink(priv.c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        std::optional<std::string> env;
        bool usable;
    };
    std::vector<Case> cases = {
        {"unset", std::nullopt, false},
        {"private", priv, true},
        {"relative", "private", false},
        {"0755", open, false},
        {"0770", group, false},
        {"a link to a private folder", link, false},
        {"missing", priv + "/none", false},
    };
    // Only root can give a folder away, so this case is added just for such runs. Its mode is
    // 0700, which leaves the owner as the only difference.
    if (::geteuid() == 0) {
        const std::string theirs = dir("theirs", 0700);
        ASSERT_EQ(::chown(theirs.c_str(), NOBODY, NOBODY), 0);
        cases.push_back({"another user's", theirs, false});
    }
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, since the setenv calls below may invalidate the pointer that getenv returned.
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    // From here the relative name "private" does lead to the private folder, so that case is
    // refused for being relative and not for being missing.
    test::ScopedCwd cwd(base.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env)
            ::setenv("XDG_RUNTIME_DIR", c.env->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(SingleInstance::private_runtime_dir().has_value(), c.usable);
    }
    // A variable that was not set is removed again and not set to empty, as later tests could see
    // the difference.
    if (old)
        ::setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

namespace {

// A child process that becomes another user and holds the abstract name of
// `folder` (slot 0), accepting connections for `ms`; it writes the number of
// bytes it received into `report` before it ends.
pid_t squat_as_other_user(const std::string& name, int report, int ready, int ms) {
    // Only the parent returns. The child leaves through _exit on each path, so it never runs the
    // rest of the test or the parent's destructors and exit handlers.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, name.data(), name.size());
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa),
               socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0 ||
        ::listen(s, 64) != 0)
        ::_exit(3);
    // Sent only after bind and listen have succeeded, so once the parent has read this byte the
    // name is taken.
    [[maybe_unused]] ssize_t w = ::write(ready, "r", 1);
    ::fcntl(s, F_SETFL, O_NONBLOCK);
    long received = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<int> conns;
    while (std::chrono::steady_clock::now() < end) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c >= 0) {
            ::fcntl(c, F_SETFL, O_NONBLOCK);
            // Accepted connections stay open and are read again in each round, so bytes sent late
            // are counted too.
            conns.push_back(c);
        }
        for (int fd : conns) {
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) received += n;
        }
        ::usleep(2000);
    }
    // Written only when the time is up, which makes the parent's read of the report wait for the
    // final count.
    w = ::write(report, &received, sizeof received);
    ::_exit(0);
}

// A child process that becomes another user, connects to `address` and sends "raise".
// Exit status: 0 when the server closed the connection without a byte, 1 when it answered, 4 no connection.
pid_t raise_as_other_user(const std::string& address, bool abstract) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    const int fd = connect_raw(address, abstract);
    if (fd < 0) ::_exit(4);
    [[maybe_unused]] ssize_t w = ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
    char buf[16];
    // Blocks until the server answers or closes, so the parent has to keep its server running
    // meanwhile.
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);  // the server ends it
    ::_exit(n > 0 ? 1 : 0);
}

int wait_status(pid_t pid, QObject* = nullptr) {
    int status = 0;
    // Polls with WNOHANG, because the server lives in this process: a blocking waitpid would stop
    // it, and the child would wait for it in turn.
    pump_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    // A child ended by a signal gives -1, which differs from each exit status the children use.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleInstanceChannel, ANameHeldByAnotherUserNeitherStopsAStartNorLearnsOfIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    Place p;
    int report[2], ready[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const std::string name = SingleInstance::server_name(p.folder.str()).toStdString();
    // The 1500 ms have to cover both claims below, so that the name is still held while they are
    // made.
    const pid_t squatter = squat_as_other_user(name, report[1], ready[1], 1500);
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);

    // No runtime folder, so the start is forced into the abstract namespace, where the other user
    // already holds the name.
    SingleInstance first(p.folder.str(), std::nullopt);
    int raised = 0;
    first.set_on_raise([&] { ++raised; });
    EXPECT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING)
        << "the other user's name stopped the start";
    // And one of ours still finds it.
    SingleInstance later(p.folder.str(), std::nullopt);
    // The later start has to get past the same foreign name and still reach the first instance.
    EXPECT_EQ(later.claim(RAISE), SingleInstance::Claim::HANDED_OVER);
    EXPECT_TRUE(pump_until([&] { return raised == 1; }, 5000));

    long received = -1;
    ASSERT_EQ(::read(report[0], &received, sizeof received), ssize_t(sizeof received));
    // Connecting to the other user's socket is allowed; sending it any byte is not.
    EXPECT_EQ(received, 0) << "the other user read a request";
    // Status 2 or 3 would mean that the child never became the other user or never held the name,
    // and the checks above would then prove nothing.
    EXPECT_EQ(wait_status(squatter), 0);
    for (int fd : {report[0], report[1], ready[0], ready[1]}) ::close(fd);
}

TEST(SingleInstanceChannel, AnotherUserCannotRaiseTheWindow) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    for (const Mode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        Place p;
        SingleInstance first(p.folder.str(), p.dir(mode));
        int raised = 0;
        first.set_on_raise([&] { ++raised; });
        ASSERT_EQ(first.claim(RAISE), SingleInstance::Claim::SERVING);
        const pid_t other = raise_as_other_user(address_of(p, mode, p.folder.str()), !mode.runtime_dir);
        const int status = wait_status(other);
        // Behind a private folder the other user cannot even connect; on an
        // abstract name it is closed on without a word.
        EXPECT_EQ(status, mode.runtime_dir ? 4 : 0);
        // Extra time for a raise that is handled late, after the child has already gone.
        pump_until([] { return false; }, 200);
        EXPECT_EQ(raised, 0);
    }
}
