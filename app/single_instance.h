// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program per data folder (the working directory), and only
// among the user's own processes. The first start serves the folder on a
// local socket; a later start in the same folder hands it one message (today
// "raise") and ends without touching the folder's files.
//
// Where the socket lives: in $XDG_RUNTIME_DIR when that is a folder of the
// user's own that nobody else may enter (mode 0700), guarded by a lock file
// there, so no other user can take or reach the name. Always also in Linux's
// abstract namespace (so that a start without that folder, from another
// session say, finds the same program), which has no permissions: there each
// side checks the other's user id (SO_PEERCRED), and a name held by someone
// else is passed over for the next of a few names in a fixed order, so it
// never stops a start. The kernel frees the guards when their holder ends in
// any way (kill -9 included).
//
// The server accepts only the user's own connections, at most MAX_CLIENTS at
// a time, drops each that has not sent its line within CLIENT_TIMEOUT_MS, and
// listens again when its socket stops working or goes.
#include <sys/types.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/single_instance_protocol.h"

class QSocketNotifier;
class QTimer;

namespace velmora {

class SingleInstance : public QObject {
public:
    static constexpr int MAX_CLIENTS = 8;
    static constexpr int CLIENT_TIMEOUT_MS = 2000;
    // How many abstract names a start tries before it runs unguarded.
    static constexpr int ABSTRACT_SLOTS = 8;

    // The abstract socket name for a folder: the user's id and a hash of the
    // folder's canonical path (two users, or two folders, never meet).
    static QString server_name(const std::string& canonical_folder);

    // runtime_dir: the private folder for the socket, or no value for the
    // abstract namespace (private_runtime_dir() gives the user's own).
    explicit SingleInstance(const std::string& canonical_folder,
                            std::optional<std::string> runtime_dir = private_runtime_dir(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        SERVING,      // this program now serves the folder
        HANDED_OVER,  // another start of the user's serves it and has the message
        NO_ANSWER,    // another start of the user's holds it but cannot be reached
    };
    // Serves the folder, or hands `request` to the program that does.
    Claim claim(const InstanceMessage& request);
    // The same with "raise"; true when this program now serves the folder.
    bool claim() { return claim(InstanceMessage{"raise", "", false}) == Claim::SERVING; }

    // A command the server takes, run on the event loop after the sender has
    // its answer. Without `takes_argument` a message with an argument is
    // refused, and the other way round. A later registration of the same
    // name replaces the earlier.
    using Handler = std::function<void(const std::string& argument)>;
    void set_handler(const std::string& command, bool takes_argument, Handler handler);
    void set_on_raise(std::function<void()> f) {
        set_handler("raise", false, [f = std::move(f)](const std::string&) { f(); });
    }

    // True while every socket of the server is listening.
    bool is_listening() const;
    int client_count() const { return static_cast<int>(clients_.size()); }

    // $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user
    // that no one else may enter.
    static std::optional<std::string> private_runtime_dir();

private:
    struct Client;
    // One listening socket: the path in the runtime folder, or an abstract name.
    struct Listener {
        std::string address;
        bool abstract = false;
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        QSocketNotifier* notifier = nullptr;
    };
    enum class Sent { NO_SERVER, NOT_OURS, DELIVERED, NOT_DELIVERED };

    Claim claim_in_runtime_dir(const std::string& path, const std::string& line);
    Claim claim_abstract(const std::string& line);
    Sent send_to(const std::string& address, bool abstract, const std::string& line);
    bool start_listening(Listener& l);
    void stop_listening(Listener& l);
    void on_acceptable(Listener& l);
    void on_readable(int fd);
    void drop(int fd);
    void check_sockets();
    void release();

    std::string base_name_;
    std::optional<std::string> runtime_dir_;
    int lock_fd_ = -1;
    std::vector<std::unique_ptr<Listener>> listeners_;
    QTimer* watchdog_ = nullptr;
    std::map<int, std::unique_ptr<Client>> clients_;
    struct Command {
        bool takes_argument;
        Handler run;
    };
    std::map<std::string, Command> commands_;
};

// The working directory as one canonical path (symbolic links resolved), the
// key of the data folder.
std::string canonical_working_directory();

}  // namespace velmora
