/*
 * Holds the fixed Korean texts that the settings page and the first-run window share, and names a
 * style profile by joining its section headers in order.
 */
#include "SettingsTexts.h"

#include <QStringList>

namespace SettingsTexts {

QString titleHint()
{
    return QStringLiteral("창 제목은 X11 세션에서만 읽을 수 있습니다. 로그인 화면에서 X11(Xorg) 세션을 고르세요.");
}

QString profileName(const StyleProfile& profile)
{
    QStringList headers;
    for (const auto& section : profile.sections)
        headers.append(section.header);
    return headers.join(QStringLiteral(" · "));
}

QString standardProfileName()
{
    return QStringLiteral("기본(금주 완료·진행 중·이슈·차주 계획)");
}

} // namespace SettingsTexts
