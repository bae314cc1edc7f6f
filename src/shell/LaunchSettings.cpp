#include "shell/LaunchSettings.h"

#include "ui/Screen.h"

#include <QUrl>

#include <algorithm>

LaunchSettings::LaunchSettings(const QStringList& arguments, QSettings* stored)
    : m_stored(stored)
{
    // "-key value": a key is a word after one dash; a pair's value may be empty or start with a
    // dash. Anything else (a lone word, a trailing key) is skipped. The last pair of a key wins.
    for (qsizetype i = 1; i + 1 < arguments.size();) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && argument[1] != QLatin1Char('-')) {
            m_given.insert(argument.mid(1), arguments[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
}

bool LaunchSettings::commandLineOnly(const QString& key)
{
    // A stored developer mode would turn every ordinary launch into that mode.
    return key == SettingKeys::spike.name || key == SettingKeys::spikeOutput.name;
}

std::optional<QString> LaunchSettings::text(const QString& key) const
{
    if (const auto found = m_given.constFind(key); found != m_given.constEnd())
        return *found;
    if (m_stored && !commandLineOnly(key) && m_stored->contains(key)) {
        const QVariant value = m_stored->value(key);
        if (value.canConvert<QString>())
            return value.toString();
    }
    return std::nullopt;
}

bool LaunchSettings::boolean(const QString& key) const
{
    const auto value = text(key);
    if (!value)
        return false;
    const QString v = value->trimmed();
    if (v.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const double number = v.toDouble(&isNumber);
    return isNumber && number != 0;
}

const QStringList& LaunchSettings::keys()
{
    static const QStringList all { SettingKeys::show.name, SettingKeys::requestAccessibility.name,
        SettingKeys::spike.name, SettingKeys::spikeOutput.name, SettingKeys::text.name, SettingKeys::probeTools.name,
        SettingKeys::probeDay.name, SettingKeys::service.name, SettingKeys::s2Wait.name,
        SettingKeys::uitestDebug.name };
    return all;
}

bool LaunchSettings::isRedirect(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file");
}

namespace {

// The options the toolkit takes out of the command line itself when it starts, accepted with one or
// two dashes as it accepts them; those of the first list take the next argument as their value.
const QStringList& toolkitOptionsWithValue()
{
    static const QStringList all { QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"), QStringLiteral("qwindowtitle"), QStringLiteral("title"),
        QStringLiteral("qwindowicon"), QStringLiteral("icon"), QStringLiteral("session"), QStringLiteral("display"),
        QStringLiteral("name"), QStringLiteral("style"), QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger") };
    return all;
}

const QStringList& toolkitFlags()
{
    static const QStringList all { QStringLiteral("reverse"), QStringLiteral("testability"), QStringLiteral("nograb"),
        QStringLiteral("dograb"), QStringLiteral("sync"), QStringLiteral("widgetcount") };
    return all;
}

QString pageNames()
{
    QStringList names;
    for (Screen screen : Screens::all)
        names << Screens::name(screen);
    return names.join(QStringLiteral(", "));
}

QString knownOptions()
{
    QStringList options;
    for (const QString& key : LaunchSettings::keys())
        options << QLatin1Char('-') + key;
    options << QStringLiteral("-h") << QStringLiteral("--help") << QStringLiteral("--version");
    return options.join(QStringLiteral(", "));
}

CommandLine refuse(const QString& what)
{
    return { CommandLine::Action::refuse,
        QStringLiteral("tallyday: ") + what + QStringLiteral("\n아는 옵션: ") + knownOptions()
            + QStringLiteral(", tallyday://… 주소\n자세한 것은 tallyday --help\n") };
}

} // namespace

CommandLine CommandLine::read(const QStringList& arguments)
{
    // Read pair by pair as the launch settings are: the word after a key is its value, whatever it is.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return { Action::help, {} };
        if (argument == QLatin1String("--version"))
            return { Action::version, {} };
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            if (LaunchSettings::isRedirect(argument))
                continue;
            return refuse(QStringLiteral("알 수 없는 인자입니다: ") + argument);
        }
        const bool doubleDash = argument.startsWith(QLatin1String("--"));
        const QString word = argument.mid(doubleDash ? 2 : 1);
        const QString bare = word.section(QLatin1Char('='), 0, 0);
        if (toolkitFlags().contains(word) || (bare != word && toolkitOptionsWithValue().contains(bare)))
            continue;
        if (toolkitOptionsWithValue().contains(word)) {
            ++i;
            continue;
        }
        if (doubleDash || !LaunchSettings::keys().contains(word))
            return refuse(QStringLiteral("알 수 없는 옵션입니다: ") + argument);
        if (i + 1 >= arguments.size())
            return refuse(QStringLiteral("옵션 %1 뒤에 값이 없습니다").arg(argument));
        const QString& value = arguments[++i];
        if (word == SettingKeys::show.name && !Screens::fromName(value))
            return { Action::refuse,
                QStringLiteral("tallyday: 알 수 없는 페이지입니다: %1\n아는 페이지: %2\n").arg(value, pageNames()) };
    }
    return {};
}

QString CommandLine::version()
{
    return QStringLiteral("Tallyday " TALLYDAY_VERSION "\n");
}

namespace {

// Columns a text takes in a terminal: Hangul takes two.
int columns(const QString& text)
{
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        width += (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xAC00 && u <= 0xD7A3) ? 2 : 1;
    }
    return width;
}

// Options and what they do, the second column lined up; a row's later lines go under its first.
QString table(const QList<QStringList>& rows)
{
    constexpr int indent = 2;
    constexpr int column = 29;
    QString text;
    for (const QStringList& row : rows) {
        text += QString(indent, u' ') + row.first();
        text += QString(std::max(1, column - indent - columns(row.first())), u' ') + row.at(1) + u'\n';
        for (qsizetype more = 2; more < row.size(); ++more)
            text += QString(column, u' ') + row.at(more) + u'\n';
    }
    return text;
}

} // namespace

QString CommandLine::usage(const QStringList& modes)
{
    return QStringLiteral("사용법: tallyday [-show 페이지] [-requestAccessibility YES]\n"
                          "       tallyday tallyday://…\n"
                          "       tallyday -spike 모드 [-spikeOutput 폴더] [모드의 설정 …]\n"
                          "       tallyday -h | --help | --version\n"
                          "\n"
                          "트레이에 머물며 5초마다 앞에 있는 앱과 창 제목을 기록하고, 하루 업무일지와 주간보고\n"
                          "초안을 씁니다. 이미 실행 중이면 요청을 실행 중인 Tallyday에 넘기고 바로 끝납니다.\n"
                          "\n"
                          "옵션:\n")
        + table({
            { QStringLiteral("-show 페이지"), QStringLiteral("창의 페이지를 엽니다: ") + pageNames(),
                QStringLiteral("(onboarding은 처음 실행 창)") },
            { QStringLiteral("tallyday://…"), QStringLiteral("계정 로그인을 마친 브라우저가 넘기는 주소를"),
                QStringLiteral("실행 중인 Tallyday에 전합니다") },
            { QStringLiteral("-requestAccessibility YES"), QStringLiteral("시작할 때 창 제목을 읽을 권한을 묻습니다") },
            { QStringLiteral("-h, --help"), QStringLiteral("이 도움말을 보이고 끝납니다") },
            { QStringLiteral("--version"), QStringLiteral("버전을 보이고 끝납니다") },
        })
        + QStringLiteral("옵션으로 준 설정은 이번 실행에만 쓰이고 저장되지 않습니다.\n"
                         "\n"
                         "개발자 모드 (기록하지 않고 모드 하나를 돌린 뒤 끝납니다):\n")
        + table({
            { QStringLiteral("-spike 모드"), modes.join(QStringLiteral(", ")),
                QStringLiteral("또는 보고서 쓰기 실험의 이름 (s1, s1b, s1c)") },
            { QStringLiteral("-spikeOutput 폴더"), QStringLiteral("보고서를 쓸 폴더 (없으면 데이터 폴더의 spikes)") },
            { QStringLiteral("-text 문장"), QStringLiteral("translate가 번역할 문장") },
            { QStringLiteral("-probeTools YES"), QStringLiteral("accounts가 연결된 도구 목록도 살핍니다") },
            { QStringLiteral("-probeDay 날짜"), QStringLiteral("accounts가 살필 날 (yyyy-MM-dd)") },
            { QStringLiteral("-service 이름"), QStringLiteral("signin이 로그인할 서비스 (없으면 google)") },
            { QStringLiteral("-s2Wait 분"), QStringLiteral("s2가 기다릴 시간") },
            { QStringLiteral("-uitestDebug YES"), QStringLiteral("uitest의 보고서에 진단 줄을 남깁니다") },
        })
        + QStringLiteral("\nQt의 옵션(-platform, -display, -style 등)도 받습니다. 자세한 것은 man tallyday.\n");
}
