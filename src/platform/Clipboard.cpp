/*
 * Keeps each board's formats as one list with one entry per type, merged by
 * ClipboardEntries::merge. SystemClipboard rebuilds the desktop clipboard's whole offer from that
 * list on each write, while MemoryClipboard only stores the list and logs each operation so it can
 * be inspected.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QMimeData>

#include <algorithm>

namespace {

// The log word for a type; the empty result after the switch is reached only by values outside the
// enum.
QString word(Clipboard::Type type)
{
    switch (type) {
    case Clipboard::Type::html:
        return QStringLiteral("html");
    case Clipboard::Type::rtf:
        return QStringLiteral("rtf");
    case Clipboard::Type::plainText:
        return QStringLiteral("text");
    }
    return {};
}

} // namespace

// A linear search per entry keeps one entry per type: contents [html, text] written with [rtf,
// text'] become [html, text', rtf]. When two entries of one type come in the same call, the later
// one's data wins.
void ClipboardEntries::merge(QList<Clipboard::Entry>& contents, const QList<Clipboard::Entry>& entries)
{
    for (const auto& entry : entries) {
        auto it = std::find_if(
            contents.begin(), contents.end(), [&](const Clipboard::Entry& held) { return held.type == entry.type; });
        if (it != contents.end())
            it->data = entry.data;
        else
            contents.append(entry);
    }
}

SystemClipboard::SystemClipboard(QClipboard* clipboard)
    : m_clipboard(clipboard)
{ }

void SystemClipboard::clearContents()
{
    // Emptied first, so that the next write offers none of the formats from before the clear.
    m_written.clear();
    m_clipboard->clear(QClipboard::Clipboard);
}

void SystemClipboard::write(const QList<Entry>& entries)
{
    ClipboardEntries::merge(m_written, entries);
    // A fresh QMimeData holding every format, because setMimeData replaces the clipboard's whole
    // offer and takes ownership of the object.
    auto* mime = new QMimeData;
    for (const auto& entry : std::as_const(m_written)) {
        switch (entry.type) {
        case Type::html:
            // setHtml lets the platform offer the usual HTML targets besides text/html.
            mime->setHtml(QString::fromUtf8(entry.data));
            break;
        case Type::rtf:
            mime->setData(QStringLiteral("text/rtf"), entry.data);
            mime->setData(QStringLiteral("application/rtf"), entry.data);
            break;
        case Type::plainText:
            mime->setText(QString::fromUtf8(entry.data));
            break;
        }
    }
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
}

void MemoryClipboard::clearContents()
{
    m_contents.clear();
    m_log.append(QStringLiteral("clear"));
}

void MemoryClipboard::write(const QList<Entry>& entries)
{
    ClipboardEntries::merge(m_contents, entries);
    // Logs each given entry, including one that only replaced earlier data.
    for (const auto& entry : entries)
        m_log.append(word(entry.type));
}

std::optional<QByteArray> MemoryClipboard::data(Type type) const
{
    for (const auto& entry : m_contents)
        if (entry.type == type)
            return entry.data;
    return std::nullopt;
}

std::optional<QString> MemoryClipboard::text(Type type) const
{
    if (auto bytes = data(type))
        return QString::fromUtf8(*bytes);
    return std::nullopt;
}
