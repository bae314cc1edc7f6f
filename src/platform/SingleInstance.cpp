#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The socket is already private to the user; the peer check keeps it so if the socket's folder
// is ever shared (no runtime folder, a permissive temporary folder).
bool peerIsThisUser(const QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof credentials;
    const int descriptor = int(socket->socketDescriptor());
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , path_(socketPath(name))
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    return name;
}

bool SingleInstance::otherIsRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    const bool connected = socket.waitForConnected(timeoutMs);
    if (connected)
        socket.disconnectFromServer();
    return connected;
}

bool SingleInstance::send(const QJsonObject& message, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (server_ && server_->isListening())
        return true;
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (server_->listen(path_))
        return true;
    if (server_->serverError() == QAbstractSocket::AddressInUseError && !otherIsRunning(500)) {
        QLocalServer::removeServer(path_);
        return server_->listen(path_);
    }
    return false;
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A sender that never finishes its line is let go.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maximumMessage + 1);
        if (line.size() > maximumMessage || !line.endsWith('\n')) {
            socket->abort();
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
        if (document.isObject())
            Q_EMIT received(document.object());
    }
    if (socket->bytesAvailable() > maximumMessage)
        socket->abort();
}
