/*
 * Holds clipboard contents as one entry per type. ClipboardPasteboard keeps every entry written
 * since the last clear and rebuilds the whole QMimeData on each write, so writing one type keeps
 * the types written before it. MemoryPasteboard keeps its entries in memory and appends a word to
 * a log for each clear and each entry written, so the order of calls can be read back. Both share
 * the same merge rule, and clearContents empties their held entries.
 */
#include "Pasteboard.h"

#include <QClipboard>
#include <QMimeData>

#include <algorithm>

namespace {

QString word(Pasteboard::Type type)
{
    switch (type) {
    case Pasteboard::Type::html:
        return QStringLiteral("html");
    case Pasteboard::Type::rtf:
        return QStringLiteral("rtf");
    case Pasteboard::Type::plainText:
        return QStringLiteral("text");
    }
    return {};
}

} // namespace

// Keeps at most one entry per type: a type already held gets the new data in its old place, and a
// new type goes at the end. For example, contents [html, text] merged with [text', rtf] become
// [html, text', rtf]; if one batch repeats a type, its last entry wins.
void PasteboardEntries::merge(QList<Pasteboard::Entry>& contents, const QList<Pasteboard::Entry>& entries)
{
    for (const auto& entry : entries) {
        auto it = std::find_if(
            contents.begin(), contents.end(), [&](const Pasteboard::Entry& held) { return held.type == entry.type; });
        if (it != contents.end())
            it->data = entry.data;
        else
            contents.append(entry);
    }
}

ClipboardPasteboard::ClipboardPasteboard(QClipboard* clipboard)
    : clipboard_(clipboard)
{ }

void ClipboardPasteboard::clearContents()
{
    written_.clear();
    clipboard_->clear(QClipboard::Clipboard);
}

void ClipboardPasteboard::write(const QList<Entry>& entries)
{
    PasteboardEntries::merge(written_, entries);
    // A fresh QMimeData is built from all held entries on every write, and the clipboard takes
    // ownership of it in setMimeData.
    auto* mime = new QMimeData;
    for (const auto& entry : std::as_const(written_)) {
        switch (entry.type) {
        case Type::html:
            // setHtml lets the platform offer the usual HTML targets besides text/html.
            mime->setHtml(QString::fromUtf8(entry.data));
            break;
        case Type::rtf:
            // The same RTF bytes go under both common RTF MIME names, so a reader that asks for
            // either one finds them.
            mime->setData(QStringLiteral("text/rtf"), entry.data);
            mime->setData(QStringLiteral("application/rtf"), entry.data);
            break;
        case Type::plainText:
            mime->setText(QString::fromUtf8(entry.data));
            break;
        }
    }
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
}

void MemoryPasteboard::clearContents()
{
    contents_.clear();
    log_.append(QStringLiteral("clear"));
}

void MemoryPasteboard::write(const QList<Entry>& entries)
{
    PasteboardEntries::merge(contents_, entries);
    // The log gets one word per entry passed in, even when merge only replaced data already held.
    for (const auto& entry : entries)
        log_.append(word(entry.type));
}

std::optional<QByteArray> MemoryPasteboard::data(Type type) const
{
    for (const auto& entry : contents_)
        if (entry.type == type)
            return entry.data;
    return std::nullopt;
}

std::optional<QString> MemoryPasteboard::text(Type type) const
{
    if (auto bytes = data(type))
        return QString::fromUtf8(*bytes);
    return std::nullopt;
}
