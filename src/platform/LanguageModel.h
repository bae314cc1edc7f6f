#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>

// The on-device language model: one prompt with instructions, answered either as the one-field
// structured answer (its `line`) or as free text. Linux has no such model; the system model reports
// itself unavailable and every request fails with `assetsUnavailable`.
class LanguageModel {
public:
    // The generation failures that callers tell apart; everything else is `other`.
    enum class Failure {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        unsupportedLanguageOrLocale,
        refusal,
        rateLimited,
        concurrentRequests,
        // A generated answer that does not decode into the asked type.
        decodingFailure,
        other,
    };
    // The failure's case name, as developer reports show it.
    static QString failureName(Failure failure);

    class GenerationError : public std::exception {
    public:
        GenerationError(Failure failure, QString description)
            : failure(failure)
            , description(std::move(description))
            , m_utf8(this->description.toUtf8())
        { }
        const char* what() const noexcept override { return m_utf8.constData(); }
        Failure failure;
        QString description;
        // Type, case and detail in one text, for developer reports:
        // GenerationError.assetsUnavailable("…").
        QString diagnostic() const;

    private:
        QByteArray m_utf8;
    };

    struct Options {
        bool greedy = true;
        int maximumResponseTokens = 200;
        bool operator==(const Options&) const = default;
    };

    virtual ~LanguageModel() = default;
    virtual bool isAvailable() const = 0;
    // The `line` of a structured answer, with the answer's schema included in the prompt.
    virtual QCoro::Task<QString> respondStructured(QString instructions, QString prompt, Options options) = 0;
    // Free text from the model whose guardrails let content transformations through.
    virtual QCoro::Task<QString> respondPermissive(QString instructions, QString prompt, Options options) = 0;
    // A value generated into `schema` (a JSON schema that goes into the prompt), with the
    // generation options left at the model's defaults: the generated content as JSON, which the
    // caller decodes into its own type. Models that cannot generate structured content fail with
    // `assetsUnavailable`.
    virtual QCoro::Task<QJsonValue> respondGenerating(QString instructions, QString prompt, QJsonObject schema);
    // How the model's availability reads in developer reports: "available", or "unavailable(" and
    // the reason and ")".
    virtual QString availabilityDescription() const;
};

class SystemLanguageModel final : public LanguageModel {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<QString> respondStructured(QString instructions, QString prompt, Options options) override;
    QCoro::Task<QString> respondPermissive(QString instructions, QString prompt, Options options) override;
};
