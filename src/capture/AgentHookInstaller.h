#pragma once

#include "core/SentenceError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

class QSettings;

// A failure of installing or removing the agent hooks; the description is one Korean sentence.
class AgentHookError : public SentenceError {
public:
    using SentenceError::SentenceError;
};

// Connects the coding-agent command-line tools to the agent inbox by adding command hooks to
// their JSON settings files in the home folder, removes them again, and remembers per agent that
// the user declined them.
class AgentHookInstaller {
public:
    struct Target {
        QString id;
        QString name;
        QString file;
        bool operator==(const Target&) const = default;
    };

    // Where the installer works; standard() is the user's own home, data folder and tools.
    struct Environment {
        QString home;
        QString dataFolder;
        QString jq = QStringLiteral("/usr/bin/jq");
        QString flock = QStringLiteral("/usr/bin/flock");
        QSettings* settings = nullptr;
    };

    explicit AgentHookInstaller(Environment environment);
    static AgentHookInstaller standard(QSettings* settings);

    // Claude Code and Codex, in that order.
    QList<Target> targets() const;
    static QStringList events();

    // The shell command of a target's hook: appends one JSON line to the inbox under the lock the
    // reader takes, and always exits with status 0.
    QString command(const Target& target) const;

    void install(const Target& target); // throws AgentHookError
    void uninstall(const Target& target); // throws AgentHookError
    void disconnect(const Target& target); // throws AgentHookError
    // Installs every present agent that is neither hooked nor declined; their display names.
    QStringList autoConnect();

private:
    const Target& known(const Target& target) const;
    // The settings file's text, checked to be a JSON object; empty when there is no file.
    QByteArray readBackingUp(const Target& target) const;
    void write(const Target& target, const QByteArray& text) const;

    Environment m_environment;
    QList<Target> m_targets;
};
