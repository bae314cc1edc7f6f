#include "platform/SingleInstance.h"

#include "platform/OwnFile.h"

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
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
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

enum class Kind { lock, socket };

// Whether what stands at `path` can be the channel's lock or socket: nothing yet, or a file of the
// right kind (never a link) that is this user's own; a lock that others may write is not.
bool usable(const QString& path, Kind kind)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    if (info.st_uid != getuid())
        return false;
    if (kind == Kind::socket)
        return S_ISSOCK(info.st_mode);
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the channel's file goes. Its own place, unless something stands there that cannot be used
// (a folder, a link, a file of another user or kind); then a private folder of this user's in the
// lock's folder (the runtime folder), the first of a few fixed names that is one. Every launch
// walks the same places in the same order, so the primary and later launches still meet, and
// nobody else can put anything there. Empty when none of them can be used: the caller then never
// opens, follows or replaces what stands at the place.
QString placeFor(const QString& name, const QString& path, Kind kind)
{
    if (usable(path, kind))
        return path;
    const QDir runtime = QFileInfo(SingleInstance::lockPath(name)).dir();
    const QString leaf = kind == Kind::lock ? QStringLiteral("lock") : QStringLiteral("socket");
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString folder = runtime.filePath(
            name + QStringLiteral(".private") + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()));
        const QString inside = QDir(folder).filePath(leaf);
        if (OwnFile::privateFolder(folder).isEmpty() && usable(inside, kind))
            return inside;
    }
    qCWarning(instanceLog, "neither %s nor a private folder beside it can hold the instance's %s", qUtf8Printable(path),
        qUtf8Printable(leaf));
    return {};
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_path(placeFor(name, socketPath(name), Kind::socket))
    , m_lockPath(placeFor(name, lockPath(name), Kind::lock))
{
    if (!m_lockPath.isEmpty())
        m_lock = std::make_unique<FileLock>(m_lockPath);
    else
        m_claimError = lockPath(name) + QStringLiteral(": neither it nor a private folder beside it can be used");
}

SingleInstance::~SingleInstance() = default;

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
    if (!m_lock)
        return false; // no place for the lock: claimError() says so
    switch (m_lock->take()) {
    case FileLock::Outcome::taken:
        m_claimError.clear();
        return true;
    case FileLock::Outcome::heldElsewhere:
        m_claimError.clear();
        return false;
    case FileLock::Outcome::unusable:
        m_claimError = m_lock->error();
        return false;
    }
    return false;
}

bool SingleInstance::lockGuardsPath() const
{
    return m_lock && m_lock->guardsPath();
}

bool SingleInstance::reclaim()
{
    return m_lock && m_lock->isHeld() && m_lock->retake() == FileLock::Outcome::taken;
}

QString SingleInstance::socketPath(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool SingleInstance::otherIsRunning(int timeoutMs) const
{
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    const bool connected = socket.waitForConnected(timeoutMs);
    if (connected)
        socket.disconnectFromServer();
    return connected;
}

namespace {
QByteArray encoded(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

bool SingleInstance::fits(const QJsonObject& message)
{
    return encoded(message).size() <= maximumMessage;
}

bool SingleInstance::connectBefore(QLocalSocket& socket, const QDeadlineTimer& deadline) const
{
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return true;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        qCDebug(instanceLog, "nobody answers at %s yet; trying again", qUtf8Printable(m_path));
        QThread::msleep(std::min<qint64>(100, std::max<qint64>(deadline.remainingTime(), 0)));
    }
}

bool SingleInstance::otherAnswersWithin(int timeoutMs) const
{
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    if (!connectBefore(socket, QDeadlineTimer(timeoutMs)))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::send(const QJsonObject& message, int timeoutMs) const
{
    // The running copy drops a message past the limit: one that long is not sent at all, so the
    // sender can say it was not taken.
    const QByteArray line = encoded(message);
    if (line.size() > maximumMessage) {
        qCWarning(instanceLog, "a hand-over of %lld bytes is longer than the %lld the running copy takes",
            qint64(line.size()), maximumMessage);
        return false;
    }
    if (m_path.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!connectBefore(socket, deadline))
        return false;
    // The whole hand-over keeps to the one deadline: a copy that stopped reading never holds a
    // launch up for longer.
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(std::max<qint64>(deadline.remainingTime(), 1)));
    return true;
}

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    if (m_path.isEmpty())
        return false;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // With the lock held no other instance can be answering: whatever socket is there was left by
    // one that died.
    if (isClaimed())
        QLocalServer::removeServer(m_path);
    if (m_server->listen(m_path))
        return listening();
    if (QFileInfo(m_path).isDir())
        return false; // a folder is no socket left behind: it stays as it is
    if (m_server->serverError() == QAbstractSocket::AddressInUseError && !otherIsRunning(500)) {
        QLocalServer::removeServer(m_path);
        return m_server->listen(m_path) && listening();
    }
    return false;
}

bool SingleInstance::listening()
{
    struct stat info { };
    if (::lstat(QFile::encodeName(m_path).constData(), &info) == 0)
        m_socketFile = { quint64(info.st_dev), quint64(info.st_ino) };
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::listensAtPath() const
{
    struct stat info { };
    return isListening() && ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
        && std::pair { quint64(info.st_dev), quint64(info.st_ino) } == m_socketFile;
}

bool SingleInstance::listenAgain()
{
    if (listensAtPath())
        return true;
    // Closing the server removes whatever stands at its place: only what nobody else can be
    // answering on (nothing, or anything while this copy holds the lock).
    struct stat info { };
    if (!isClaimed() && ::lstat(QFile::encodeName(m_path).constData(), &info) == 0)
        return false;
    if (m_server)
        m_server->close();
    return listen();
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
