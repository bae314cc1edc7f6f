#include "shell/CommandLine.h"

#include "core/SettingKeys.h"
#include "shell/LaunchOptions.h"
#include "shell/LaunchSettings.h"
#include "ui/Screen.h"

#include <QHash>

#include <algorithm>
#include <optional>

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

// The options of one kind, a user's or a developer's.
QList<LaunchOption> optionsOf(bool developer)
{
    QList<LaunchOption> found;
    for (const LaunchOption& option : launchOptions())
        if (option.developer == developer)
            found << option;
    return found;
}

// Every spelling of the options of `kind`.
QStringList spellingsOf(LaunchOption::Kind kind)
{
    QStringList found;
    for (const LaunchOption& option : launchOptions())
        if (option.kind == kind)
            found << option.spellings;
    return found;
}

// What a user may give, as the refusal lists it: the settings first, then the address, then the
// rest; the developer modes' own settings are in --help.
QString userOptions()
{
    QStringList listed;
    for (const LaunchOption::Kind kind : { LaunchOption::Kind::setting, LaunchOption::Kind::address,
             LaunchOption::Kind::help, LaunchOption::Kind::version }) {
        for (const LaunchOption& option : optionsOf(false)) {
            if (option.kind != kind)
                continue;
            if (kind == LaunchOption::Kind::address)
                listed << option.form() + QStringLiteral(" 주소");
            else if (kind == LaunchOption::Kind::setting)
                listed << option.form();
            else
                listed << option.spellings;
        }
    }
    return listed.join(QStringLiteral(", "));
}

// An option's spelling without its dashes.
QString bareWord(const QString& spelling)
{
    qsizetype dashes = 0;
    while (dashes < spelling.size() && spelling[dashes] == u'-')
        ++dashes;
    return spelling.mid(dashes);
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
    // The words of --help and --version, each with the dashes it is typed with.
    QHash<QString, QString> answers;
    for (const QString& spelling : spellingsOf(LaunchOption::Kind::help) + spellingsOf(LaunchOption::Kind::version))
        answers.insert(bareWord(spelling), spelling);
    const QStringList known = LaunchSettings::keys() + answers.keys();
    const auto word = meant(bareWord(argument).section(u'=', 0, 0), known);
    if (!word)
        return std::nullopt;
    if (const auto answer = answers.constFind(*word); answer != answers.constEnd())
        return *answer;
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
        if (spellingsOf(LaunchOption::Kind::help).contains(argument))
            return { Action::help, {} };
        if (spellingsOf(LaunchOption::Kind::version).contains(argument))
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

QString CommandLine::usage(const QStringList& modes, const QStringList& experiments)
{
    const QString comma = QStringLiteral(", ");
    const QList<LaunchOption> user = optionsOf(false);
    const QList<LaunchOption> developer = optionsOf(true);
    const auto rows = [&](const QList<LaunchOption>& options) {
        QList<QStringList> made;
        for (const LaunchOption& option : options) {
            QStringList row { option.form() };
            for (QString line : option.said)
                row << line.replace(QStringLiteral("%pages"), pageNames())
                           .replace(QStringLiteral("%modes"), modes.join(comma))
                           .replace(QStringLiteral("%experiments"), experiments.join(comma));
            made << row;
        }
        return made;
    };
    const auto formsOf = [&](LaunchOption::Kind kind, const QList<LaunchOption>& options) {
        QStringList forms;
        for (const LaunchOption& option : options)
            if (option.kind == kind)
                forms << option.form();
        return forms;
    };
    // The synopsis: a user's settings, each optional; the address; a developer mode with its folder;
    // the questions the program answers and ends.
    QString synopsis = QStringLiteral("사용법: tallyday");
    for (const QString& form : formsOf(LaunchOption::Kind::setting, user))
        synopsis += QStringLiteral(" [") + form + u']';
    synopsis += u'\n';
    for (const QString& form : formsOf(LaunchOption::Kind::address, user))
        synopsis += QStringLiteral("       tallyday ") + form + u'\n';
    const QStringList developerForms = formsOf(LaunchOption::Kind::setting, developer);
    synopsis += QStringLiteral("       tallyday ") + developerForms.value(0) + QStringLiteral(" [")
        + developerForms.value(1) + QStringLiteral("] [모드의 설정 …]\n");
    synopsis += QStringLiteral("       tallyday ")
        + (spellingsOf(LaunchOption::Kind::help) + spellingsOf(LaunchOption::Kind::version)).join(QStringLiteral(" | "))
        + u'\n';
    return synopsis
        + QStringLiteral("\n"
                         "트레이에 머물며 5초마다 앞에 있는 앱과 창 제목을 기록하고, 하루 업무일지와 주간보고\n"
                         "초안을 씁니다. 이미 실행 중이면 요청을 실행 중인 Tallyday에 넘기고 바로 끝납니다.\n"
                         "\n"
                         "옵션:\n")
        + table(rows(user))
        + QStringLiteral("옵션으로 준 설정은 이번 실행에만 쓰이고 저장되지 않습니다.\n"
                         "\n"
                         "개발자 모드 (기록하지 않고 모드 하나를 돌린 뒤 끝납니다):\n")
        + table(rows(developer))
        + QStringLiteral("\nQt의 옵션(-platform, -display, -style 등)도 받습니다. 자세한 것은 man tallyday.\n");
}
