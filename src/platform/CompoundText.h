#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// X11 COMPOUND_TEXT, the ISO 2022 encoding in which older toolkits, xterm's initial title and
// xmessage set WM_NAME: ASCII and Latin-1 by default, switched by escape sequences to other
// ISO 8859 parts, to the Chinese, Japanese and Korean double-byte sets (as in their EUC forms), or
// to a UTF-8 segment.
namespace CompoundText {

// The text; none when the bytes use a set this decoder does not know or are not well formed, so a
// title is never guessed.
std::optional<QString> decode(const QByteArray& bytes);

} // namespace CompoundText
