/*
 * Maps each error kind to the sentence the user sees; only `failed` appends its detail.
 */
#include "ai/AIError.h"

AIError::AIError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_utf8(message().toUtf8())
{ }

QString AIError::message() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("다듬지 못했습니다: ") + m_detail;
    case Kind::unavailable:
        return QStringLiteral("이 컴퓨터에서는 온디바이스 AI를 쓸 수 없습니다(Linux에서는 지원하지 않음).");
    case Kind::tooLong:
        return QStringLiteral("내용이 길어 다듬지 못했습니다. 줄을 줄여 다시 시도하세요.");
    case Kind::refused:
        return QStringLiteral("모델이 이 내용을 다듬지 않았습니다. 원래 문장을 그대로 둡니다.");
    case Kind::busy:
        return QStringLiteral("지금은 모델이 바쁩니다. 잠시 뒤 다시 시도하세요.");
    }
    return {};
}
