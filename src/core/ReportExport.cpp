/*
 * Renders a WeeklyReport as Markdown, plain text or HTML. The Markdown and plain-text forms list
 * every section with its non-blank items, or the single placeholder item when there are none. The
 * HTML form pivots the non-issue sections into a table with one row per project. The row is taken
 * from an item's bracketed prefix through splitProject. Issue sections follow the table as lists.
 * plainHeader strips the leading marks from headers, and escape protects every text placed in
 * HTML.
 */
#include "ReportExport.h"

#include "Blanks.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace {

// Letters (Alphabetic) and numbers of any numeric type, judged by a character's first code point.
bool isLetterOrNumber(char32_t codePoint)
{
    // Marks, punctuation, symbols and separators all count as leading marks that plainHeader
    // skips.
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList ReportExport::itemsOrNone(const WeeklyReport::Section& section)
{
    QStringList items;
    // Only the blank test uses the trimmed text; the item is kept with its original spacing.
    for (const auto& item : section.items)
        if (!Blanks::trim(item).isEmpty())
            items.append(item);
    if (items.isEmpty())
        items.append(QStringLiteral("없음"));
    return items;
}

QString ReportExport::plainHeader(const QString& header)
{
    // The header is walked one grapheme cluster at a time, so a mark with combining characters is
    // skipped whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, header);
    qsizetype position = 0;
    while (position < header.size()) {
        // Taking two UTF-16 units lets a surrogate pair decode to its single code point; only the
        // first code point of the cluster is judged.
        const auto codePoints = header.mid(position, 2).toUcs4();
        // For "■ 금주 완료", the square and the space are skipped, and the first letter returns "금주
        // 완료"; a header with no letter or digit gives an empty string.
        if (!codePoints.isEmpty() && isLetterOrNumber(codePoints.first()))
            return Blanks::trim(header.mid(position));
        finder.setPosition(position);
        const auto next = finder.toNextBoundary();
        // toNextBoundary gives -1 past the last cluster, which ends the walk.
        position = next < 0 ? header.size() : next;
    }
    return {};
}

QString ReportExport::escape(const QString& text)
{
    QString result = text;
    // The ampersand is replaced first, so the entities added by the later replacements are not
    // escaped a second time: "<" becomes "&lt;", not "&amp;lt;".
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

ReportExport::ProjectSplit ReportExport::splitProject(const QString& line)
{
    if (line.startsWith(QLatin1Char('['))) {
        const auto close = line.indexOf(QLatin1Char(']'));
        // The project is taken up to the first "]" and is not trimmed, so "[]x" gives an empty
        // project; a line with "[" but no "]" is all text.
        if (close >= 0)
            return { line.mid(1, close - 1), Blanks::trim(line.mid(close + 1)) };
    }
    return { std::nullopt, line };
}

QString ReportExport::markdown(const WeeklyReport& report)
{
    QStringList blocks;
    for (const auto& section : report.sections) {
        QString block = QStringLiteral("## ") + plainHeader(section.header) + QLatin1Char('\n');
        for (const auto& item : itemsOrNone(section))
            block += QStringLiteral("- ") + item + QLatin1Char('\n');
        blocks.append(block);
    }
    // Each block already ends in a newline, so joining with one more leaves a blank line between
    // sections.
    return QStringLiteral("# ") + report.title + QStringLiteral("\n\n") + blocks.join(QLatin1Char('\n'));
}

QString ReportExport::plainText(const WeeklyReport& report, const QString& bullet)
{
    QStringList blocks;
    for (const auto& section : report.sections) {
        // Plain text keeps the header as written, marks included, while Markdown and HTML strip
        // them.
        QString block = section.header + QLatin1Char('\n');
        for (const auto& item : itemsOrNone(section))
            block += bullet + item + QLatin1Char('\n');
        blocks.append(block);
    }
    return report.title + QStringLiteral("\n\n") + blocks.join(QLatin1Char('\n'));
}

QString ReportExport::html(const WeeklyReport& report)
{
    // The pointers refer into report.sections and are used only during this call.
    QList<const WeeklyReport::Section*> columns;
    for (const auto& section : report.sections)
        if (section.status != ItemStatus::issue)
            columns.append(&section);

    // cells[row][column] holds the texts of that row's items in that column, in walk order.
    QStringList rows;
    QHash<QString, qsizetype> rowIndex;
    QList<QList<QStringList>> cells;
    for (qsizetype column = 0; column < columns.size(); ++column) {
        for (const auto& item : columns[column]->items) {
            if (Blanks::trim(item).isEmpty())
                continue;
            const auto split = splitProject(item);
            // Items with no bracketed project share the fallback row, which also takes any item
            // whose project has that same name.
            const QString key = split.project.value_or(QStringLiteral("기타"));
            auto found = rowIndex.constFind(key);
            if (found == rowIndex.constEnd()) {
                // Rows appear in the order their project is first met, walking the columns left to
                // right.
                found = rowIndex.insert(key, rows.size());
                rows.append(key);
                // Each new row gets one cell per column up front, so every row emits exactly one
                // cell per column, empty ones included.
                cells.append(QList<QStringList>(columns.size()));
            }
            cells[*found][column].append(escape(split.text));
        }
    }

    QStringList lines;
    lines.append(QStringLiteral("<h3>") + escape(report.title) + QStringLiteral("</h3>"));
    lines.append(QStringLiteral("<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">"));
    const auto headerCell = [](const QString& text) {
        return QStringLiteral("<th style=\"white-space:nowrap\">") + escape(text) + QStringLiteral("</th>");
    };
    QString header = QStringLiteral("<tr>") + headerCell(QStringLiteral("업무"));
    for (const auto* column : columns)
        header += headerCell(plainHeader(column->header));
    lines.append(header + QStringLiteral("</tr>"));
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QString line = QStringLiteral("<tr><td>") + escape(rows[row]) + QStringLiteral("</td>");
        for (const auto& cell : cells[row])
            line += QStringLiteral("<td>") + cell.join(QStringLiteral("<br>")) + QStringLiteral("</td>");
        lines.append(line + QStringLiteral("</tr>"));
    }
    lines.append(QStringLiteral("</table>"));
    for (const auto& section : report.sections) {
        if (section.status != ItemStatus::issue)
            continue;
        lines.append(QStringLiteral("<p><b>") + escape(plainHeader(section.header)) + QStringLiteral("</b></p>"));
        QString list = QStringLiteral("<ul>");
        // Issue sections show the placeholder when they have no items, while the table simply
        // leaves blank items out.
        for (const auto& item : itemsOrNone(section))
            list += QStringLiteral("<li>") + escape(item) + QStringLiteral("</li>");
        lines.append(list + QStringLiteral("</ul>"));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
