#pragma once

#include <QString>

// Blanks are the Unicode space separators and the horizontal tab; line breaks are not blanks,
// so trimming keeps a line break that the user typed at either end.
namespace Blanks {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline QString trim(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    if (first == 0 && last == text.size())
        return text;
    return text.mid(first, last - first);
}

} // namespace Blanks
