/*
 * Passes one line each way over a local socket: the knocking end writes SHOW, the listening end
 * emits knocked(), writes SHOWN and hangs up. After listen() or knock() returns, all work runs
 * from Qt signals. On the knocking end a reply, a socket error and the timeout all lead to a
 * single answered().
 */
#include "ui/desktop/instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {
// readLine() keeps the newline, so the comparisons below hold only while both texts end in one.
const QByteArray SHOW = "show\n";
const QByteArray SHOWN = "ok\n";
} // namespace

struct InstanceChannel::Private {
    QLocalServer* server = nullptr;
};

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& key) {
    d->server = new QLocalServer(this);
    // Only this user may knock.
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the lock: a socket left by a copy that was killed is
    // stale and goes.
    QLocalServer::removeServer(key);
    if (!d->server->listen(key))
        return false;
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = d->server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Bytes may arrive in pieces; an unfinished line stays buffered until the next
                // readyRead.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == SHOW) {
                    emit knocked();
                    socket->write(SHOWN);
                    socket->flush();
                }
                // Any complete line ends the connection, but only SHOW gets an answer first.
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void InstanceChannel::knock(const QString& key, int patience_ms) {
    auto* socket = new QLocalSocket(this);
    // A child of the socket, so the timer goes with it once an answer is in.
    auto* patience = new QTimer(socket);
    patience->setSingleShot(true);
    // Shared by all copies of `finish`: the first outcome wins, and it is set before abort() so
    // signals from the abort change nothing.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, socket, done](bool shown) {
        if (*done)
            return;
        *done = true;
        socket->abort();
        socket->deleteLater();
        emit answered(shown);
    };
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(SHOW); });
    connect(socket, &QLocalSocket::readyRead, socket, [socket, finish] {
        if (socket->canReadLine())
            finish(socket->readLine() == SHOWN);
    });
    connect(socket, &QLocalSocket::errorOccurred, socket,
            [finish](QLocalSocket::LocalSocketError) { finish(false); });
    connect(patience, &QTimer::timeout, socket, [finish] { finish(false); });
    patience->start(patience_ms);
    socket->connectToServer(key);
}
