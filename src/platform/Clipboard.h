#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QClipboard;

// Where the report copies go: the desktop clipboard in the application, an in-process board in
// tests and the developer modes. A copy clears the board and then puts all its formats at once, so
// a paste never sees half of one copy and half of the previous one.
class Clipboard {
public:
    enum class Type { html, rtf, plainText };

    struct Entry {
        Type type = Type::plainText;
        QByteArray data; // UTF-8 for the text types, the RTF document for rtf
        bool operator==(const Entry&) const = default;
    };

    virtual ~Clipboard() = default;

    virtual void clearContents() = 0;
    // Adds the entries in the given order, which is the order of preference a reader sees; a type
    // written again since the last clear replaces its earlier data and keeps its place.
    virtual void write(const QList<Entry>& entries) = 0;
};

namespace ClipboardEntries {
// Adds entries to a board's contents: a type already there gets the new data in its old place.
void merge(QList<Clipboard::Entry>& contents, const QList<Clipboard::Entry>& entries);
} // namespace ClipboardEntries

// The system clipboard: HTML as text/html, RTF under both text/rtf and application/rtf (editors
// ask for either), plain text as text/plain.
class SystemClipboard final : public Clipboard {
public:
    explicit SystemClipboard(QClipboard* clipboard);

    void clearContents() override;
    void write(const QList<Entry>& entries) override;

private:
    QClipboard* m_clipboard;
    QList<Entry> m_written; // since the last clear; the clipboard takes one complete set at a time
};

// A board that lives in this process and remembers what was done to it.
class MemoryClipboard final : public Clipboard {
public:
    void clearContents() override;
    void write(const QList<Entry>& entries) override;

    // What is on the board now, in the order it was written.
    QList<Entry> contents() const { return m_contents; }
    std::optional<QByteArray> data(Type type) const;
    std::optional<QString> text(Type type) const;
    // Every operation in order: "clear", then one word per written entry ("html", "rtf", "text").
    QStringList log() const { return m_log; }

private:
    QList<Entry> m_contents;
    QStringList m_log;
};
