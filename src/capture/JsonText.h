#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Where the values of a JSON text lie, so that a program can change one member of a file that
// others own and leave every other byte as it was: a round trip through a JSON library would turn
// numbers into doubles (12345678901234567890 into 12345678901234567000) and reorder members.
// Only for texts that a strict JSON parser has accepted already.
namespace JsonText {

// Bytes [begin, end) of the text.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const Span&) const = default;
};

struct Member {
    QString key;
    Span whole; // from the key's opening quote to the end of the value
    Span value;
};

// The span of the text's one top-level value; nothing when the text is not one value.
std::optional<Span> root(const QByteArray& text);
// The members of the object at `object`, in text order; nothing when it is not an object.
std::optional<QList<Member>> members(const QByteArray& text, Span object);
// The elements of the array at `array`, in text order; nothing when it is not an array.
std::optional<QList<Span>> elements(const QByteArray& text, Span array);
// The last member named `key` (the one a JSON reader keeps), if any.
std::optional<Member> member(const QList<Member>& members, const QString& key);

// The container at `whole` (an object or array) rewritten to hold `items` (texts of members or
// elements), laid out with the separators and indentation the original used.
QByteArray container(
    const QByteArray& text, Span whole, const QList<Span>& originalItems, const QList<QByteArray>& items);
// A generated value's text indented to sit at `at` in `text` (its continuation lines get the
// indentation of the line holding `at`, plus one level when `nested`).
QByteArray indented(const QByteArray& value, const QByteArray& text, qsizetype at, bool nested);

struct Replacement {
    Span span;
    QByteArray text;
};
// The text with the replacements made; they must not overlap.
QByteArray replaced(const QByteArray& text, QList<Replacement> replacements);

} // namespace JsonText
