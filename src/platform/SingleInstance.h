#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The one running instance of the program per user, found through a local socket that only the
// user can reach. A later launch sends its request (one JSON object) to the running instance and
// quits; the running instance reads it and acts on it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the channel's name; the socket lives in the user's runtime folder when there is one.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Where the socket of a channel is: $XDG_RUNTIME_DIR/name when that folder is set, else the bare
    // name (Qt's temporary folder).
    static QString socketPath(const QString& name);

    // Whether another instance answers on the channel.
    bool otherIsRunning(int timeoutMs = 1000) const;
    // Hands one message to the running instance; false when none took it.
    bool send(const QJsonObject& message, int timeoutMs = 3000) const;
    // Starts answering on the channel; false when that failed. A socket left behind by an instance
    // that died is replaced; a live one is not.
    bool listen();
    bool isListening() const;

    // A message is at most this long; longer ones are dropped.
    static constexpr qint64 maximumMessage = 64 * 1024;

Q_SIGNALS:
    // A message from a later launch of the same user.
    void received(const QJsonObject& message);

private:
    void accept();
    void read(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
};
