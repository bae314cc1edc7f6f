#pragma once

#include <QString>
#include <QStringList>

// The journal's keyword matcher: true when one of the words occurs in the text as an exact,
// case-sensitive substring. The text is neither trimmed nor normalised.
namespace Keywords {
inline bool has(const QString& text, const QStringList& words)
{
    for (const auto& word : words)
        if (text.contains(word, Qt::CaseSensitive))
            return true;
    return false;
}
} // namespace Keywords
