#pragma once

#include "ai/AIContext.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QSettings;

// The engine that polishes and translates: the on-device model, a command-line tool (by its id),
// or the chat-completions service of APIConfig.
class AIEngine {
public:
    enum class Kind { onDevice, cli, api };

    static AIEngine onDevice() { return AIEngine(Kind::onDevice); }
    static AIEngine cli(QString toolID) { return AIEngine(Kind::cli, std::move(toolID)); }
    static AIEngine api() { return AIEngine(Kind::api); }

    // "onDevice", "api", or "cli:" and the id of a known tool; anything else gives no engine.
    static std::optional<AIEngine> fromRawValue(const QString& raw);
    QString rawValue() const;

    // The chosen engine under "aiEngine"; unusable or missing settings read as onDevice.
    static AIEngine current(QSettings& settings);
    static void setCurrent(QSettings& settings, const AIEngine& engine);

    Kind kind() const { return m_kind; }
    const QString& toolID() const { return m_toolID; }

    QString name(QSettings& settings) const;
    // The party that receives the work-log text; absent while it stays on this computer.
    std::optional<QString> destination(QSettings& settings) const;

    bool operator==(const AIEngine&) const = default;

private:
    explicit AIEngine(Kind kind, QString toolID = {})
        : m_kind(kind)
        , m_toolID(std::move(toolID))
    { }
    Kind m_kind;
    QString m_toolID;
};

// One of the supported command-line AI tools.
struct ExternalCLI {
    QString id;
    QString name;
    QString company;
    QString command;
    bool stdinPrompt = false;
    // The arguments after the command, given the prompt and the answer-file path.
    std::function<QStringList(const QString& prompt, const QString& answerPath)> arguments;
    bool readsAnswerFile = false;
    QString setup;
    QString risk;

    static const QList<ExternalCLI>& all();
    static std::optional<ExternalCLI> find(const QString& id);
    // The tools that the user's shell finds, as in their terminal, or that sit in the usual folders
    // of a user's own tools: each tool's id with the program's path.
    static QCoro::Task<QHash<QString, QString>> installed(AIContext context);
};

// The chat-completions service settings.
struct APIConfig {
    QString baseURL;
    QString model;

    struct Preset {
        QString id;
        QString name;
        QString company;
        QString baseURL;
        QString model;
        bool operator==(const Preset&) const = default;
    };

    static const QList<Preset>& presets();
    // The hosts that count as this computer.
    static const QStringList& localHosts();
    static inline const QString keyAccount = QStringLiteral("ai-api-key");

    static APIConfig current(QSettings& settings);
    static void setCurrent(QSettings& settings, const APIConfig& config);
    // The service key from the token store; empty when none is stored. Waits for the secret store.
    static QString key(const TokenStore& tokens);
    // The same key read on the token store's worker.
    static QCoro::Task<QString> readKey(const TokenStore& tokens);

    // The base URL with spaces and tabs trimmed, parsed; absent when it does not parse, or when it
    // carries a user name or password (a credential has no place in a URL).
    std::optional<QUrl> base() const;
    bool isLocal() const;
    // Whether a request to `url` goes to this service while `engine` is chosen.
    bool allows(const QUrl& url, const AIEngine& engine) const;
    std::optional<Preset> preset() const;

    // The gate's extra rule: the settings are read anew for every URL.
    static std::function<bool(const QUrl&)> gateRule(QSettings& settings);

    bool operator==(const APIConfig&) const = default;
};
