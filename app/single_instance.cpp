#include "app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <csignal>
#include <filesystem>

namespace velmora {

namespace {

constexpr char RAISE_REQUEST[] = "raise\n";
constexpr int CONNECT_WAIT_MS = 1000;

}  // namespace

QString SingleInstance::server_name(const std::string& canonical_folder) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical_folder), QCryptographicHash::Sha256);
    return QStringLiteral("velmora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.toHex().left(32)));
}

SingleInstance::SingleInstance(const std::string& canonical_folder, QObject* parent)
    : QObject(parent), name_(server_name(canonical_folder)) {
    server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection);
}

bool SingleInstance::claim() {
    // A holder may end between a failed listen and the connect: then try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (server_.listen(name_)) return true;
        if (server_.serverError() != QAbstractSocket::AddressInUseError) {
            // No socket to be had at all (not the name taken): run unguarded
            // rather than not at all.
            return true;
        }
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(name_);
        if (socket.waitForConnected(CONNECT_WAIT_MS)) {
            // A holder that ends right now must not end this start by SIGPIPE.
            std::signal(SIGPIPE, SIG_IGN);
            socket.write(RAISE_REQUEST);
            socket.waitForBytesWritten(CONNECT_WAIT_MS);
            socket.disconnectFromServer();
            return false;
        }
    }
    // The name stays taken but nobody answers: the holder is alive (the
    // kernel would have freed the name otherwise), so do not run beside it.
    return false;
}

void SingleInstance::on_new_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // The request may have arrived whole already, or may still come.
        const auto handle = [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < qint64(sizeof RAISE_REQUEST) - 1) return;
            const QByteArray line = socket->read(64);
            socket->disconnectFromServer();
            if (line.startsWith("raise") && on_raise_) on_raise_();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        handle();
    }
}

std::string canonical_working_directory() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return {};
    const std::filesystem::path canonical = std::filesystem::canonical(cwd, ec);
    return (ec ? cwd : canonical).string();
}

}  // namespace velmora
