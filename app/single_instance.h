#pragma once
// One running program per data folder (the working directory). The first
// start holds a local socket whose name comes from the folder; a later start
// in the same folder finds it, asks that program to raise its window and ends
// without touching the folder's files. The name is in Linux's abstract socket
// namespace: no file is created, and the kernel frees the name when its
// holder ends in any way (kill -9 included), so a dead program never blocks
// the next start.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace velmora {

class SingleInstance : public QObject {
public:
    // The socket name for a folder: the user's id and a hash of the folder's
    // canonical path (two users, or two folders, never meet).
    static QString server_name(const std::string& canonical_folder);

    explicit SingleInstance(const std::string& canonical_folder, QObject* parent = nullptr);

    // True when this program now serves the folder. False when another one
    // does; that one has then been asked to raise its window.
    bool claim();

    // Runs on the event loop for each raise request from a later start.
    void set_on_raise(std::function<void()> f) { on_raise_ = std::move(f); }

private:
    void on_new_connection();

    QString name_;
    QLocalServer server_;
    std::function<void()> on_raise_;
};

// The working directory as one canonical path (symbolic links resolved), the
// key of the data folder.
std::string canonical_working_directory();

}  // namespace velmora
