/*
 * Builds the single list of command-line options: --help prints each one through form(), and
 * LaunchSettings::keys() keeps the key of every setting-kind entry. Entries stay in --help order,
 * with the user's options first and then the developer modes' (developer true).
 */
#include "shell/LaunchOptions.h"

#include "core/SettingKeys.h"

namespace {

// A setting is typed as one dash before its key; LaunchOption::key() removes the dash again with
// mid(1).
QString dashed(const QString& key)
{
    return u'-' + key;
}

// Each setting gets exactly one spelling. Its value label, such as "페이지", names the argument that
// follows it.
LaunchOption setting(const QString& key, const QString& value, bool developer, QStringList said)
{
    return { LaunchOption::Kind::setting, { dashed(key) }, value, developer, std::move(said) };
}

} // namespace

// Spellings are joined by ", ", and the value label is added after a space only when there is one.
// For example, help gives "-h, --help" and show gives "-show 페이지".
QString LaunchOption::form() const
{
    const QString typed = spellings.join(QStringLiteral(", "));
    return value.isEmpty() ? typed : typed + u' ' + value;
}

const QList<LaunchOption>& launchOptions()
{
    // A function-local static is built once, on the first call, so every caller shares the same
    // list and the returned reference stays valid.
    static const QList<LaunchOption> all {
        setting(SettingKeys::show.name, QStringLiteral("페이지"), false,
            { QStringLiteral("창의 페이지를 엽니다: %pages"), QStringLiteral("(onboarding은 처음 실행 창)") }),
        { LaunchOption::Kind::address, { QStringLiteral("tallyday://…") }, {}, false,
            { QStringLiteral("계정 로그인을 마친 브라우저가 넘기는 주소를"),
                QStringLiteral("실행 중인 Tallyday에 전합니다") } },
        setting(SettingKeys::requestAccessibility.name, QStringLiteral("YES"), false,
            { QStringLiteral("시작할 때 창 제목을 읽을 권한을 묻습니다") }),
        { LaunchOption::Kind::help, { QStringLiteral("-h"), QStringLiteral("--help") }, {}, false,
            { QStringLiteral("이 도움말을 보이고 끝납니다") } },
        { LaunchOption::Kind::version, { QStringLiteral("--version") }, {}, false,
            { QStringLiteral("버전을 보이고 끝납니다") } },
        setting(SettingKeys::spike.name, QStringLiteral("모드"), true,
            { QStringLiteral("%modes"),
                QStringLiteral("또는 보고서 쓰기 실험 %experiments (그 밖의 모드는 받지 않습니다)") }),
        setting(SettingKeys::spikeOutput.name, QStringLiteral("폴더"), true,
            { QStringLiteral("보고서를 쓸 폴더 (없으면 데이터 폴더의 spikes)") }),
        setting(SettingKeys::text.name, QStringLiteral("문장"), true, { QStringLiteral("translate가 번역할 문장") }),
        setting(SettingKeys::probeTools.name, QStringLiteral("YES"), true,
            { QStringLiteral("accounts가 연결된 도구 목록도 살핍니다") }),
        setting(SettingKeys::probeDay.name, QStringLiteral("날짜"), true,
            { QStringLiteral("accounts가 살필 날 (yyyy-MM-dd)") }),
        setting(SettingKeys::service.name, QStringLiteral("이름"), true,
            { QStringLiteral("signin이 로그인할 서비스 (없으면 google)") }),
        setting(SettingKeys::s2Wait.name, QStringLiteral("분"), true, { QStringLiteral("s2가 기다릴 시간") }),
        setting(SettingKeys::uitestDebug.name, QStringLiteral("YES"), true,
            { QStringLiteral("uitest의 보고서에 진단 줄을 남깁니다") }),
    };
    return all;
}
