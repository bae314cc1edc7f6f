#pragma once

#include "platform/LanguageModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>

// A language model that answers generation requests through a function of the test, and notes
// every request it was given.
class FakeGeneratingModel : public LanguageModel {
public:
    struct Request {
        QString instructions;
        QString prompt;
        QJsonObject schema;
    };
    // Returns the generated content, or throws a GenerationError.
    std::function<QJsonValue(const Request&)> answer;
    QList<Request> requests;
    bool available = true;

    bool isAvailable() const override { return available; }
    QCoro::Task<QString> respondStructured(QString, QString, Options) override { co_return QString(); }
    QCoro::Task<QString> respondPermissive(QString, QString, Options) override { co_return QString(); }
    QCoro::Task<QJsonValue> respondGenerating(QString instructions, QString prompt, QJsonObject schema) override
    {
        requests.append({ instructions, prompt, schema });
        co_return answer(requests.last());
    }

    static QJsonValue items(const QStringList& items)
    {
        return QJsonObject { { QStringLiteral("items"), QJsonArray::fromStringList(items) } };
    }
    [[noreturn]] static void fail(Failure failure, const QString& description)
    {
        throw GenerationError(failure, description);
    }
};
