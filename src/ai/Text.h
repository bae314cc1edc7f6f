#pragma once

#include <QString>

// Small text rules shared by the AI engines. Lengths are user-perceived characters (extended
// grapheme clusters), not code units.
namespace AIText {

qsizetype characterCount(const QString& text);
// The first `count` characters of the text.
QString leftCharacters(const QString& text, qsizetype count);
// Spaces of every kind (the Unicode space separators) and the tab.
bool isHorizontalSpace(char32_t c);
QString trimHorizontal(const QString& text);
bool hasHangulSyllable(const QString& text);
// Removes every trailing "." and "。".
QString dropTrailingStops(QString text);

} // namespace AIText
