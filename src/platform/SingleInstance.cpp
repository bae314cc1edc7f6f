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
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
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

// Whether `path` is a folder (not a link) of this user's alone: nobody else may list or change it.
bool privateFolder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    return ::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & 077) == 0;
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
        if (privateFolder(folder) && usable(inside, kind))
            return inside;
    }
    qCWarning(instanceLog, "neither %s nor a private folder beside it can hold the instance's %s", qUtf8Printable(path),
        qUtf8Printable(leaf));
    return {};
}

QString errorText(const QString& path, int error)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileLock::FileLock(QString path)
    : m_path(std::move(path))
{ }

FileLock::~FileLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

namespace {

// Whether the folder holding `path` is the user's alone: nobody else can have put a file there.
bool inPrivateFolder(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Whether the open descriptor is the file now at `path` (never through a link).
bool samePlace(int descriptor, const QString& path)
{
    struct stat held { };
    struct stat there { };
    return descriptor >= 0 && ::fstat(descriptor, &held) == 0
        && ::lstat(QFile::encodeName(path).constData(), &there) == 0 && held.st_dev == there.st_dev
        && held.st_ino == there.st_ino;
}

} // namespace

FileLock::Outcome FileLock::take()
{
    if (m_descriptor >= 0)
        return Outcome::taken;
    return takeFile(m_descriptor);
}

FileLock::Outcome FileLock::takeFile(int& taken)
{
    m_error.clear();
    m_problem = Problem::none;
    // No link is followed and nothing blocks (a FIFO at the place opens at once); what was opened
    // is looked at before it is locked.
    OwnFile file(m_path, O_RDWR | O_CREAT);
    if (file.error() != 0) {
        m_problem = file.error() == ELOOP ? Problem::link : file.error() == EISDIR ? Problem::folder : Problem::system;
        m_error = errorText(m_path, file.error());
        return Outcome::unusable;
    }
    if (!file.usable()) {
        const struct stat& info = file.info();
        // A lock file of the user's own that others may write, in the user's own folder, is one
        // a umask or a copy made so: it is tightened, not refused.
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && inPrivateFolder(m_path) && file.tighten()) {
            qCWarning(instanceLog, "the lock %s could be written by others; it is the user's alone now",
                qUtf8Printable(m_path));
        } else {
            m_problem = S_ISDIR(info.st_mode) ? Problem::folder
                : S_ISFIFO(info.st_mode)      ? Problem::pipe
                : !S_ISREG(info.st_mode)      ? Problem::notRegular
                : info.st_uid != ::geteuid()  ? Problem::otherOwner
                                              : Problem::othersMayWrite;
            m_error = m_path + QStringLiteral(": not a regular file that only this user may write");
            return Outcome::unusable;
        }
    }
    const int descriptor = file.release();
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return Outcome::heldElsewhere;
        m_problem = Problem::system;
        m_error = errorText(m_path, error);
        return Outcome::unusable;
    }
    taken = descriptor;
    return Outcome::taken;
}

bool FileLock::guardsPath() const
{
    return samePlace(m_descriptor, m_path);
}

FileLock::Outcome FileLock::retake()
{
    if (guardsPath())
        return Outcome::taken;
    int fresh = -1;
    const Outcome outcome = takeFile(fresh);
    if (outcome == Outcome::taken) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = fresh;
    }
    return outcome;
}

FolderLock::FolderLock(QString path)
    : m_path(std::move(path))
{ }

FolderLock::~FolderLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileLock::Outcome FolderLock::take()
{
    if (m_descriptor >= 0)
        return FileLock::Outcome::taken;
    m_error.clear();
    const int descriptor
        = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        m_error = errorText(m_path, errno);
        return FileLock::Outcome::unusable;
    }
    struct stat info { };
    if (::fstat(descriptor, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(descriptor);
        m_error = m_path + QStringLiteral(": not a folder of this user's");
        return FileLock::Outcome::unusable;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return FileLock::Outcome::heldElsewhere;
        m_error = errorText(m_path, error);
        return FileLock::Outcome::unusable;
    }
    m_descriptor = descriptor;
    return FileLock::Outcome::taken;
}

bool FolderLock::guardsPath() const
{
    return samePlace(m_descriptor, m_path);
}

FileLock::Outcome FolderLock::retake()
{
    if (guardsPath())
        return FileLock::Outcome::taken;
    const int held = std::exchange(m_descriptor, -1);
    const FileLock::Outcome outcome = take();
    if (outcome == FileLock::Outcome::taken) {
        if (held >= 0)
            ::close(held);
    } else {
        m_descriptor = held;
    }
    return outcome;
}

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
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(std::min<qint64>(100, std::max<qint64>(deadline.remainingTime(), 0)));
    }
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
