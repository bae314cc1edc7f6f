/*
 * Splits a daily-log line into an optional bracketed project tag and its remaining text.
 */
#include "ai/LineTag.h"

#include "ai/Text.h"

namespace LineTag {

Split split(const QString& line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return { std::nullopt, line };
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0)
        return { std::nullopt, line };
    // "[ab]  x" gives project "ab" and text "x"; "[]x" gives an empty project.
    return { line.mid(1, close - 1), AIText::trimHorizontal(line.mid(close + 1)) };
}

} // namespace LineTag
