#include "platform/LanguageModel.h"

QCoro::Task<QString> SystemLanguageModel::respondStructured(QString, QString, Options)
{
    throw GenerationError(Failure::assetsUnavailable, QStringLiteral("온디바이스 모델이 없습니다"));
    co_return QString();
}

QCoro::Task<QString> SystemLanguageModel::respondPermissive(QString, QString, Options)
{
    throw GenerationError(Failure::assetsUnavailable, QStringLiteral("온디바이스 모델이 없습니다"));
    co_return QString();
}
