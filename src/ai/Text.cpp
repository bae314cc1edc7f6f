/*
 * Counts and cuts text by grapheme clusters using QTextBoundaryFinder, and trims, tests and strips
 * text by fixed character rules.
 */
#include "ai/Text.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace AIText {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after the start closes one character; -1 past the end stops the loop.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // A count beyond the text's length stops at the last boundary and returns the whole text;
        // a count of zero or less returns empty.
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

bool isHorizontalSpace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimHorizontal(const QString& text)
{
    // Every space separator lies in the Basic Multilingual Plane, so code units suffice.
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text[start].unicode()))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start);
}

bool hasHangulSyllable(const QString& text)
{
    // This range is the precomposed Hangul syllable block, so lone jamo do not count.
    for (const QChar c : text)
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
    return false;
}

QString dropTrailingStops(QString text)
{
    // U+3002 is the ideographic full stop, so "a..。" becomes "a".
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x3002)))
        text.chop(1);
    return text;
}

} // namespace AIText
