/*
 * Gives the Linux language model its behaviour: the system model's two requests and the base
 * class's generating request all fail with assetsUnavailable and a message.
 * availabilityDescription turns isAvailable into the text developer reports show, and failureName
 * and diagnostic build the failure names those reports use.
 */
#include "platform/LanguageModel.h"

QCoro::Task<QString> SystemLanguageModel::respondStructured(QString, QString, Options)
{
    // The co_return below makes this a coroutine, so the throw is held in the task and reaches the
    // caller when it awaits the task, not when it calls.
    throw GenerationError(Failure::assetsUnavailable, QStringLiteral("온디바이스 모델이 없습니다"));
    co_return QString();
}

QCoro::Task<QString> SystemLanguageModel::respondPermissive(QString, QString, Options)
{
    throw GenerationError(Failure::assetsUnavailable, QStringLiteral("온디바이스 모델이 없습니다"));
    co_return QString();
}

QCoro::Task<QJsonValue> LanguageModel::respondGenerating(QString, QString, QJsonObject)
{
    throw GenerationError(Failure::assetsUnavailable, QStringLiteral("온디바이스 모델이 없습니다"));
    co_return QJsonValue();
}

QString LanguageModel::availabilityDescription() const
{
    // The reason is fixed: any model answering false reads unavailable(modelNotAvailableOnLinux),
    // whatever the cause.
    return isAvailable() ? QStringLiteral("available") : QStringLiteral("unavailable(modelNotAvailableOnLinux)");
}

QString LanguageModel::failureName(Failure failure)
{
    switch (failure) {
    case Failure::exceededContextWindowSize:
        return QStringLiteral("exceededContextWindowSize");
    case Failure::assetsUnavailable:
        return QStringLiteral("assetsUnavailable");
    case Failure::guardrailViolation:
        return QStringLiteral("guardrailViolation");
    case Failure::unsupportedLanguageOrLocale:
        return QStringLiteral("unsupportedLanguageOrLocale");
    case Failure::refusal:
        return QStringLiteral("refusal");
    case Failure::rateLimited:
        return QStringLiteral("rateLimited");
    case Failure::concurrentRequests:
        return QStringLiteral("concurrentRequests");
    case Failure::decodingFailure:
        return QStringLiteral("decodingFailure");
    // Breaks to the shared return below, which also names any value outside the enum other.
    case Failure::other:
        break;
    }
    return QStringLiteral("other");
}

QString LanguageModel::GenerationError::diagnostic() const
{
    // The description goes between the quotes as it is, with no escaping.
    return QStringLiteral("GenerationError.") + failureName(failure) + QStringLiteral("(\"") + description
        + QStringLiteral("\")");
}
