/*
 * Finds the byte spans of values in a JSON text and rebuilds parts of it without turning it into a
 * document. root gives the span of the top-level value, and members and elements split an object
 * or array span into item spans through walk. walk relies on valueEnd and stringEnd, which jump
 * over each value by counting bracket depth and string escapes rather than by validating it. The
 * rewriting side works on those spans: container rebuilds a container from new item texts in its
 * old layout, indented fits a generated value to where it will sit, and replaced splices every
 * edit in at once.
 */
#include "capture/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace JsonText {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipBlanks(const QByteArray& text, qsizetype at)
{
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    return at;
}

// The end of the string starting at `at` (its opening quote), or -1.
qsizetype stringEnd(const QByteArray& text, qsizetype at)
{
    // A backslash skips the byte after it, so an escaped quote does not end the string: for
    // `"a\"b"` starting at 0, the quote at 3 is skipped and the end is 6, one past the closing
    // quote.
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// The end of the value starting at `at` (no blanks before it), or -1.
qsizetype valueEnd(const QByteArray& text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    const char c = text.at(at);
    if (c == '"')
        return stringEnd(text, at);
    if (c == '{' || c == '[') {
        // Braces and brackets share one depth count, which is enough because the text was accepted
        // by a strict parser; for `{"a":[1]}` the depth goes 1, 2, 1, 0 and the end is 9.
        int depth = 0;
        for (qsizetype i = at; i < text.size(); ++i) {
            const char d = text.at(i);
            if (d == '"') {
                i = stringEnd(text, i);
                if (i < 0)
                    return -1;
                // stringEnd returns one past the closing quote, and this step undoes the loop's
                // increment so the scan resumes right after the string; brackets inside strings
                // are never counted.
                --i;
            } else if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return -1;
    }
    // A number or a literal: up to the next delimiter.
    qsizetype i = at;
    while (i < text.size() && !isBlank(text.at(i)) && text.at(i) != ',' && text.at(i) != '}' && text.at(i) != ']')
        ++i;
    // An empty run, as at a comma or a closing bracket, gives -1, and that is what makes walk
    // reject a trailing comma.
    return i > at ? i : -1;
}

std::optional<QString> decodedKey(const QByteArray& quoted)
{
    const auto document = QJsonDocument::fromJson("[" + quoted + "]");
    if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isString())
        return std::nullopt;
    return document.array().at(0).toString();
}

// Walks the items of a container: calls `item` with the start of each; it returns the item's end.
template <typename Item> bool walk(const QByteArray& text, Span whole, char open, char close, Item item)
{
    // The span must start with `open` and end with `close`, so a value of another kind gives false
    // and the caller returns nothing.
    if (whole.end - whole.begin < 2 || text.at(whole.begin) != open || text.at(whole.end - 1) != close)
        return false;
    qsizetype at = skipBlanks(text, whole.begin + 1);
    // `{}` or `[ ]` has no items and succeeds without calling `item`.
    if (at == whole.end - 1)
        return true;
    while (true) {
        at = item(at);
        if (at < 0)
            return false;
        at = skipBlanks(text, at);
        if (at == whole.end - 1)
            return true;
        // After an item only a comma or the closing byte may follow; anything else fails the whole
        // walk.
        if (text.at(at) != ',')
            return false;
        at = skipBlanks(text, at + 1);
    }
}

} // namespace

std::optional<Span> root(const QByteArray& text)
{
    const qsizetype begin = skipBlanks(text, 0);
    const qsizetype end = valueEnd(text, begin);
    // Blanks after the value are allowed, but any other trailing byte means the text is not a
    // single value.
    if (end < 0 || skipBlanks(text, end) != text.size())
        return std::nullopt;
    return Span { begin, end };
}

std::optional<QList<Member>> members(const QByteArray& text, Span object)
{
    QList<Member> result;
    const bool ok = walk(text, object, '{', '}', [&](qsizetype at) -> qsizetype {
        if (text.at(at) != '"')
            return -1;
        const qsizetype keyEnd = stringEnd(text, at);
        if (keyEnd < 0)
            return -1;
        const auto key = decodedKey(text.mid(at, keyEnd - at));
        qsizetype colon = skipBlanks(text, keyEnd);
        if (!key || colon >= text.size() || text.at(colon) != ':')
            return -1;
        const qsizetype valueBegin = skipBlanks(text, colon + 1);
        const qsizetype end = valueEnd(text, valueBegin);
        if (end < 0)
            return -1;
        // `whole` runs from the key's opening quote to the value's end, so the comma and blanks
        // around a member belong to neither span.
        result.append({ *key, { at, end }, { valueBegin, end } });
        return end;
    });
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<QList<Span>> elements(const QByteArray& text, Span array)
{
    QList<Span> result;
    const bool ok = walk(text, array, '[', ']', [&](qsizetype at) -> qsizetype {
        const qsizetype end = valueEnd(text, at);
        if (end >= 0)
            result.append({ at, end });
        return end;
    });
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<Member> member(const QList<Member>& members, const QString& key)
{
    // Searching from the back makes the last of several members with the same key win.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key)
            return *it;
    return std::nullopt;
}

QByteArray container(
    const QByteArray& text, Span whole, const QList<Span>& originalItems, const QList<QByteArray>& items)
{
    const char open = text.at(whole.begin);
    const char close = text.at(whole.end - 1);
    // Without items the result is the bare pair, `{}` or `[]`, whatever layout the original had.
    if (items.isEmpty())
        return QByteArray(1, open) + close;
    QByteArray prefix;
    QByteArray separator = ", ";
    QByteArray suffix;
    // Example: `[\n  1\n]` with one original item gives prefix "\n  ", suffix "\n" and separator
    // ",\n  ", so items 1 and 2 become `[\n  1,\n  2\n]`; with no original items the default ", "
    // gives `[1, 2]`.
    if (!originalItems.isEmpty()) {
        prefix = text.mid(whole.begin + 1, originalItems.first().begin - whole.begin - 1);
        suffix = text.mid(originalItems.last().end, whole.end - 1 - originalItems.last().end);
        separator = originalItems.size() > 1
            ? text.mid(originalItems.at(0).end, originalItems.at(1).begin - originalItems.at(0).end)
            : "," + (prefix.isEmpty() ? QByteArray(" ") : prefix);
    }
    QByteArray result(1, open);
    result += prefix;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            result += separator;
        result += items.at(i);
    }
    result += suffix;
    result += close;
    return result;
}

QByteArray indented(const QByteArray& value, const QByteArray& text, qsizetype at, bool nested)
{
    qsizetype lineStart = at;
    while (lineStart > 0 && text.at(lineStart - 1) != '\n')
        --lineStart;
    qsizetype indentEnd = lineStart;
    while (indentEnd < text.size() && (text.at(indentEnd) == ' ' || text.at(indentEnd) == '\t'))
        ++indentEnd;
    QByteArray indentation = text.mid(lineStart, indentEnd - lineStart);
    if (nested)
        indentation += "    ";
    QByteArray result = value.trimmed();
    result.replace("\n", "\n" + indentation);
    return result;
}

QByteArray replaced(const QByteArray& text, QList<Replacement> replacements)
{
    // Replacing from the highest offset down leaves every earlier span's offsets valid: for [2,4)
    // and [8,9), the edit at 8 goes first, so a length change there cannot shift the bytes at 2.
    std::sort(replacements.begin(), replacements.end(),
        [](const Replacement& a, const Replacement& b) { return a.span.begin > b.span.begin; });
    QByteArray result = text;
    for (const Replacement& replacement : replacements)
        result.replace(replacement.span.begin, replacement.span.end - replacement.span.begin, replacement.text);
    return result;
}

} // namespace JsonText
