#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(instanceLog, TALLYDAY_APP_ID ".instance")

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

// Where the channel's file goes when a folder stands at its place (left there by hand or by some
// other program): inside that folder, when it is this user's own and nobody else may write in it.
// Every launch looks the same way, so the primary and later launches still meet.
QString besideFolder(const QString& path, const QString& inner)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return path;
    const QFile::Permissions othersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.ownerId() != getuid() || (info.permissions() & othersWrite))
        return path; // then opening it fails, and says why
    return QDir(path).filePath(inner);
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_path(besideFolder(socketPath(name), QStringLiteral("socket")))
    , m_lockPath(besideFolder(lockPath(name), QStringLiteral("lock")))
{ }

SingleInstance::~SingleInstance()
{
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

QString SingleInstance::lockPath(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name + QStringLiteral(".lock"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(name + QStringLiteral(".lock"));
}

bool SingleInstance::claim()
{
    if (m_lockDescriptor >= 0)
        return true;
    m_claimError.clear();
    const int descriptor = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        m_claimError = m_lockPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            m_claimError = m_lockPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return false;
    }
    m_lockDescriptor = descriptor;
    return true;
}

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
    socket.connectToServer(m_path);
    const bool connected = socket.waitForConnected(timeoutMs);
    if (connected)
        socket.disconnectFromServer();
    return connected;
}

bool SingleInstance::send(const QJsonObject& message, int timeoutMs) const
{
    // The running copy drops a message past the limit: one that long is not sent at all, so the
    // sender can say it was not taken.
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    if (line.size() > maximumMessage) {
        qCWarning(instanceLog, "a hand-over of %lld bytes is longer than the %lld the running copy takes",
            qint64(line.size()), maximumMessage);
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(std::min<qint64>(100, std::max<qint64>(deadline.remainingTime(), 0)));
    }
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // With the lock held no other instance can be answering: whatever socket is there was left by
    // one that died.
    if (isClaimed())
        QLocalServer::removeServer(m_path);
    if (m_server->listen(m_path))
        return true;
    if (QFileInfo(m_path).isDir())
        return false; // a folder is no socket left behind: it stays as it is
    if (m_server->serverError() == QAbstractSocket::AddressInUseError && !otherIsRunning(500)) {
        QLocalServer::removeServer(m_path);
        return m_server->listen(m_path);
    }
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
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
            qCWarning(instanceLog, "a hand-over longer than %lld bytes was dropped", maximumMessage);
            socket->abort();
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
        if (document.isObject())
            Q_EMIT received(document.object());
    }
    if (socket->bytesAvailable() > maximumMessage) {
        qCWarning(instanceLog, "a hand-over longer than %lld bytes was dropped", maximumMessage);
        socket->abort();
    }
}
