#pragma once

#include <QByteArray>
#include <QString>

// Turns the HTML of a report copy (h3 heading, bordered table with line breaks in cells, bold
// paragraphs, bullet lists, the entities &amp; &lt; &gt; &quot;, and an optional charset <meta>)
// into an RTF document that word processors and groupware editors paste with its structure: one
// font for Hangul and Latin text alike, table columns as wide as their text needs, and bullet
// lists as real lists.
//
// The result is plain ASCII: backslashes and braces of the text are escaped and every other
// character is written as a \uN? escape, so no report text can add RTF control words or groups.
// Tags it does not know are dropped and their text kept; it never fails.
namespace HtmlToRtf {

// The one font the document is set in; the HTML form of the same copy names it too.
inline constexpr char fontName[] = "Noto Sans CJK KR";

QByteArray convert(const QString& html);

// One text run as RTF: escapes \ { } and writes characters outside printable ASCII as \uN?
// (signed 16-bit UTF-16 code units, so characters beyond the BMP become a surrogate pair); each
// run of such escapes is a group of its own.
QByteArray escape(const QString& text);

} // namespace HtmlToRtf
