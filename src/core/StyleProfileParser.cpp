/*
 * Reads a past weekly report line by line and builds a StyleProfile from it. Each non-blank line
 * is sorted in a fixed order: an item line when its first grapheme is a bullet mark, a section
 * header when it is short and StyleProfile::status names a status for it, otherwise a possible
 * title. Item prefixes are tallied, the first header of each status becomes a section, and the
 * first plain line before any header becomes the title; whatever is not found is taken from the
 * standard profile.
 */
#include "StyleProfileParser.h"

#include "Blanks.h"

#include <QList>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr int kMaxHeaderCharacters = 30;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // Line feed through carriage return, plus the Unicode next-line, line and paragraph
    // separators; a CR LF pair yields an empty line between its two breaks, which parse skips as
    // blank.
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isLineBreak(text.at(i))) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    // The text after the last break is always appended, so empty text still gives one (empty)
    // line.
    result.append(text.mid(start));
    return result;
}

// The first user-perceived character of a non-empty text.
QString firstGrapheme(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const auto end = finder.toNextBoundary();
    // A negative boundary means none was found, and the whole text is taken.
    return text.left(end < 0 ? text.size() : end);
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0 && finder.position() > 0)
        ++count;
    return count;
}

struct TallyEntry {
    QString prefix;
    int count = 0;
};

} // namespace

const QSet<QString>& StyleProfileParser::bulletMarks()
{
    static const QSet<QString> marks {
        QStringLiteral("-"),
        QStringLiteral("\u2022"),
        QStringLiteral("\u00B7"),
        QStringLiteral("*"),
        QStringLiteral("\u25CB"),
        QStringLiteral("\u25E6"),
        QStringLiteral("\u25AA"),
        QStringLiteral("\u2013"),
        QStringLiteral("\u3147"),
        QStringLiteral("\u2192"),
        QStringLiteral("\u2023"),
        QStringLiteral("\u2219"),
        QStringLiteral("\u2713"),
    };
    return marks;
}

StyleProfile StyleProfileParser::parse(const QString& text)
{
    std::optional<QString> titleLine;
    QList<StyleProfile::Section> sections;
    QList<TallyEntry> tally;

    for (const auto& line : lines(text)) {
        const QString trimmed = Blanks::trim(line);
        if (trimmed.isEmpty())
            continue;

        const QString mark = firstGrapheme(trimmed);
        if (bulletMarks().contains(mark)) {
            // The indent is counted on the untrimmed line, spaces and tabs only, while the mark
            // and the spaces after it come from the trimmed line: "  - fix" gives the prefix "  -
            // ", two spaces, the mark and one space.
            qsizetype indent = 0;
            while (
                indent < line.size() && (line.at(indent) == QLatin1Char(' ') || line.at(indent) == QLatin1Char('\t')))
                ++indent;
            qsizetype after = mark.size();
            while (after < trimmed.size() && trimmed.at(after) == QLatin1Char(' '))
                ++after;
            const QString prefix = line.left(indent) + trimmed.left(after);
            // Prefixes are tallied in the order first met, which the pick below relies on to break
            // ties.
            auto found
                = std::find_if(tally.begin(), tally.end(), [&](const TallyEntry& e) { return e.prefix == prefix; });
            if (found != tally.end())
                ++found->count;
            else
                tally.append({ prefix, 1 });
            continue;
        }

        if (graphemeCount(trimmed) <= kMaxHeaderCharacters) {
            // A short line whose status an earlier section already has is still consumed here, so
            // it never becomes the title; longer lines fall through to the title check.
            if (const auto status = StyleProfile::status(trimmed)) {
                const bool known = std::any_of(sections.begin(), sections.end(),
                    [&](const StyleProfile::Section& s) { return s.status == *status; });
                if (!known)
                    sections.append({ trimmed, *status });
                continue;
            }
        }

        // Only a plain line before the first section header can be the title; later plain lines
        // are ignored.
        if (sections.isEmpty() && !titleLine)
            titleLine = trimmed;
    }

    const auto& standard = StyleProfile::standard();
    StyleProfile profile;
    if (titleLine) {
        // \d stands for any Unicode decimal digit here.
        static const QRegularExpression year(
            QStringLiteral("\\d{4}년"), QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression month(
            QStringLiteral("\\d{1,2}월"), QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression week(
            QStringLiteral("\\d+주차"), QRegularExpression::UseUnicodePropertiesOption);
        QString title = *titleLine;
        // The numbers become placeholders that WeeklyReport::titleFor fills: four digits before 년
        // become {year}, one or two digits before 월 become {month}, and any digits before 주차
        // become {week}.
        title.replace(year, QStringLiteral("{year}년"));
        title.replace(month, QStringLiteral("{month}월"));
        title.replace(week, QStringLiteral("{week}주차"));
        profile.titleTemplate = title;
    } else {
        profile.titleTemplate = standard.titleTemplate;
    }
    profile.sections = sections.isEmpty() ? standard.sections : sections;

    profile.bullet = QStringLiteral("- ");
    // Strict greater-than keeps the earliest prefix among equal counts; with no item lines the
    // bullet stays "- ".
    int best = 0;
    for (const auto& entry : tally)
        if (entry.count > best) {
            best = entry.count;
            profile.bullet = entry.prefix;
        }
    return profile;
}
