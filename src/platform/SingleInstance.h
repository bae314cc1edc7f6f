#pragma once

#include "platform/FileLock.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// The one running instance of the program per user. Who is primary is decided by an exclusive lock
// on a file beside the socket, held for the life of the process: of two launches at the same moment
// exactly one gets it, and a process that dies lets go of it. The primary answers on a local socket
// that only the user can reach; a later launch sends its request (one JSON object) there and quits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the channel's name; the socket lives in the user's runtime folder when there is one.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Where the socket of a channel belongs: $XDG_RUNTIME_DIR/name when that folder is set, else
    // the name in Qt's temporary folder.
    static QString socketPath(const QString& name);

    // Where the lock of a channel belongs: beside the socket in the runtime folder, else in Qt's
    // private runtime folder.
    static QString lockPath(const QString& name);

    // Takes the channel's lock; true when this process now is (or already was) the primary one.
    // Nothing waits: a lock held by another process answers false at once.
    bool claim();
    bool isClaimed() const { return m_lock && m_lock->isHeld(); }
    // Whether the lock claimed is still the file at its place (not removed or replaced).
    bool lockGuardsPath() const;
    // Claims the file now at the lock's place again (made anew when it was removed), so that a
    // later launch finds it held; false when that failed.
    bool reclaim();
    // Why the last claim failed when no other process holding the lock was the reason (the lock
    // file cannot be opened or locked); empty otherwise.
    const QString& claimError() const { return m_claimError; }
    // Where the socket of this channel is. When something that cannot be used stands where the
    // socket or the lock belongs (a folder, a link, another user's file), that file goes into a
    // private folder of the user's beside the lock ("name.private"), the same for every launch.
    // Empty when no such place can be used either: the channel then neither listens nor sends, and
    // never follows what stands there.
    const QString& path() const { return m_path; }
    const QString& lockFile() const { return m_lockPath; }

    // Whether another instance answers on the channel.
    bool otherIsRunning(int timeoutMs = 1000) const;
    // Whether another instance answers on the channel within `timeoutMs`, trying again meanwhile:
    // for a channel that is not there now but may come back.
    bool otherAnswersWithin(int timeoutMs) const;
    // Hands one message to the running instance; false when none took it within `timeoutMs`, which
    // bounds the whole hand-over. A primary that is still starting up may not listen yet, so
    // connecting is retried until then.
    bool send(const QJsonObject& message, int timeoutMs = 3000) const;
    // Starts answering on the channel; false when that failed. A socket left behind by an instance
    // that died is replaced (always, once this process holds the lock); a live one is not.
    bool listen();
    bool isListening() const;
    // Whether the socket listened on is still the one at the channel's place: one removed or
    // replaced answers nobody, though it still listens.
    bool listensAtPath() const;
    // Listens anew at the channel's place when the socket there is gone, or is not this one's while
    // this process holds the lock; false when that failed or something else stands there.
    bool listenAgain();

    // A message is at most this long; longer ones are dropped.
    static constexpr qint64 maximumMessage = 64 * 1024;
    // Whether a message is short enough to be handed over.
    static bool fits(const QJsonObject& message);

Q_SIGNALS:
    // A message from a later launch of the same user.
    void received(const QJsonObject& message);

private:
    void accept();
    void read(QLocalSocket* socket);
    // Connects `socket` to the channel, trying again until `deadline`.
    bool connectBefore(QLocalSocket& socket, const QDeadlineTimer& deadline) const;
    // Notes which file the socket listened on is, for listensAtPath().
    bool listening();

    QString m_path;
    QString m_lockPath;
    QString m_claimError;
    std::unique_ptr<FileLock> m_lock;
    QLocalServer* m_server = nullptr;
    // The device and inode of the socket file listened on.
    std::pair<quint64, quint64> m_socketFile {};
};
