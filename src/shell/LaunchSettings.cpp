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

QStringList pageList()
{
    QStringList names;
    for (Screen screen : Screens::all)
        names << Screens::name(screen);
    return names;
}

QString pageNames()
{
    return pageList().join(QStringLiteral(", "));
}

// What a user may give, as the refusal lists it; the developer modes' own settings are in --help.
QString userOptions()
{
    return QStringLiteral("-show 페이지, -requestAccessibility YES, tallyday://… 주소, -h, --help, --version");
}

// Edits (a letter added, dropped or changed) between two words.
qsizetype editDistance(const QString& a, const QString& b)
{
    QList<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known word a mistyped one most likely stands for: the same word in other letter case, one a
// letter or two away, or the only one that shares its first four letters ("stats" for
// "statistics"); none when nothing is that close.
std::optional<QString> meant(const QString& word, const QStringList& known)
{
    const QString typed = word.toLower();
    if (typed.size() < 2)
        return std::nullopt;
    std::optional<QString> nearest;
    qsizetype nearestDistance = typed.size() >= 6 ? 3 : 2;
    QStringList sharingStart;
    for (const QString& candidate : known) {
        const QString lower = candidate.toLower();
        if (lower == typed)
            return candidate;
        if (const qsizetype distance = editDistance(typed, lower); typed.size() >= 3 && distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
        if (typed.size() >= 4 && lower.size() >= 4 && typed.left(4) == lower.left(4))
            sharingStart << candidate;
    }
    if (nearest)
        return nearest;
    if (sharingStart.size() == 1)
        return sharingStart.first();
    return std::nullopt;
}

QString hint(const std::optional<QString>& meantText)
{
    return meantText ? QStringLiteral("혹시 이것인가요: ") + *meantText + u'\n' : QString();
}

// The hint for a mistyped value of an option: the option with the value meant.
std::optional<QString> meantValue(const QString& option, const QString& value, const QStringList& known)
{
    const auto word = meant(value, known);
    return word ? std::optional<QString>(option + u' ' + *word) : std::nullopt;
}

CommandLine refuse(const QString& what, const std::optional<QString>& meantText = std::nullopt)
{
    return { CommandLine::Action::refuse,
        QStringLiteral("tallyday: ") + what + u'\n' + hint(meantText) + QStringLiteral("아는 옵션: ") + userOptions()
            + QStringLiteral("\n자세한 것은 tallyday --help\n") };
}

// What an unknown option was likely meant to be, as it would be typed: "-show weekly" for
// "--show weekly", "--version" for "-version". `next` is the argument after it, if any.
std::optional<QString> meantOption(const QString& argument, const std::optional<QString>& next)
{
    QStringList known;
    for (const QString& key : LaunchSettings::keys())
        known << key;
    known << QStringLiteral("h") << QStringLiteral("help") << QStringLiteral("version");
    qsizetype dashes = 0;
    while (dashes < argument.size() && argument[dashes] == u'-')
        ++dashes;
    const auto word = meant(argument.mid(dashes).section(u'=', 0, 0), known);
    if (!word)
        return std::nullopt;
    if (*word == QLatin1String("help") || *word == QLatin1String("version"))
        return QStringLiteral("--") + *word;
    if (*word == QLatin1String("h"))
        return QStringLiteral("-h");
    // A launch setting takes a value: the one given with "=" or after it.
    const QString given = argument.section(u'=', 1);
    if (argument.contains(u'='))
        return u'-' + *word + u' ' + given;
    return u'-' + *word + (next ? u' ' + *next : QString());
}

} // namespace

CommandLine CommandLine::read(const QStringList& arguments, const QStringList& modes)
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
            // A page name alone is a page asked for without its option.
            return refuse(QStringLiteral("알 수 없는 인자입니다: ") + argument,
                meantValue(QStringLiteral("-show"), argument, pageList()));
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
            return refuse(QStringLiteral("알 수 없는 옵션입니다: ") + argument,
                meantOption(argument, i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt));
        if (i + 1 >= arguments.size())
            return refuse(QStringLiteral("옵션 %1 뒤에 값이 없습니다").arg(argument));
        const QString& value = arguments[++i];
        if (word == SettingKeys::show.name && !Screens::fromName(value))
            return { Action::refuse,
                QStringLiteral("tallyday: 알 수 없는 페이지입니다: %1\n").arg(value)
                    + hint(meantValue(argument, value, pageList()))
                    + QStringLiteral("아는 페이지: %1\n").arg(pageNames()) };
        if (word == SettingKeys::spike.name && !modes.isEmpty() && !modes.contains(value))
            return { Action::refuse,
                QStringLiteral("tallyday: 알 수 없는 개발자 모드입니다: %1\n").arg(value)
                    + hint(meantValue(argument, value, modes))
                    + QStringLiteral("아는 모드: %1\n").arg(modes.join(QStringLiteral(", "))) };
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
                QStringLiteral("또는 보고서 쓰기 실험 s1, s1b, s1c (그 밖의 모드는 받지 않습니다)") },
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
