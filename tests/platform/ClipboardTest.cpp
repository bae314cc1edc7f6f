/*
 * Runs both Clipboard implementations against the same ordered lists of typed entries.
 * MemoryClipboard is checked for its log of operations, for a rewritten type keeping its first
 * place, and for forgetting everything on clear. SystemClipboard is checked on the real
 * QClipboard: HTML, RTF and plain text written in two calls must all be present and in order, with
 * RTF under two MIME names.
 */
#include "TestRegistry.h"

#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

namespace {

using Type = Clipboard::Type;

// The non-ASCII content makes any lossy encoding along the way fail the byte and text comparisons.
const QByteArray html = QByteArrayLiteral("<meta charset=\"utf-8\">\n<h3>주간보고</h3>\n");
const QByteArray rtf = QByteArrayLiteral("{\\rtf1\\ansi {\\u-14907?}}");
const QByteArray text = QByteArrayLiteral("주간보고\n\n■ 금주 완료\n- 배포\n");

// What a rich copy puts: HTML first, then RTF, then the plain text.
QList<Clipboard::Entry> richCopy()
{
    return { { Type::html, html }, { Type::rtf, rtf }, { Type::plainText, text } };
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryBoardRecordsOperationsInOrder()
    {
        MemoryClipboard board;
        board.write({ { Type::plainText, "old" } });
        board.clearContents();
        board.write(richCopy());

        // The log gains one item per type written, with plainText shown as text, and one clear
        // item per clear, all in call order.
        QCOMPARE(board.log(), (QStringList { "text", "clear", "html", "rtf", "text" }));
        QCOMPARE(board.contents(), richCopy());
        QCOMPARE(board.text(Type::plainText), QString::fromUtf8(text));
        QCOMPARE(board.data(Type::rtf), rtf);
    }

    void memoryBoardClearForgetsEverything()
    {
        MemoryClipboard board;
        board.write(richCopy());
        board.clearContents();
        QVERIFY(board.contents().isEmpty());
        QCOMPARE(board.data(Type::html), std::nullopt);
        QCOMPARE(board.text(Type::plainText), std::nullopt);
    }

    void aTypeWrittenAgainKeepsItsPlace()
    {
        MemoryClipboard board;
        board.clearContents();
        board.write(richCopy());
        // The new HTML replaces the old data at its original first position, while the log still
        // gains an html item at its end.
        board.write({ { Type::html, "<p>new</p>" } });
        QCOMPARE(board.contents(),
            (QList<Clipboard::Entry> { { Type::html, "<p>new</p>" }, { Type::rtf, rtf }, { Type::plainText, text } }));
        QCOMPARE(board.log().last(), QStringLiteral("html"));
    }

    void clipboardOffersEveryFormatInOrder()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        SystemClipboard board(clipboard);
        // Clearing first stops leftovers from earlier tests or the desktop from satisfying the
        // format checks.
        board.clearContents();
        // Written in two steps, as a copy may do: the clipboard must still hold all of it.
        board.write({ { Type::html, html } });
        board.write({ { Type::rtf, rtf }, { Type::plainText, text } });

        const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
        QVERIFY(mime);
        QStringList ours;
        // Formats the platform adds on its own are ignored, so only the order of these four is
        // compared.
        for (const auto& format : mime->formats())
            if (format == u"text/html" || format == u"text/rtf" || format == u"application/rtf"
                || format == u"text/plain")
                ours.append(format);
        QCOMPARE(ours, (QStringList { "text/html", "text/rtf", "application/rtf", "text/plain" }));
        QCOMPARE(mime->html(), QString::fromUtf8(html));
        QCOMPARE(mime->data(QStringLiteral("text/rtf")), rtf);
        QCOMPARE(mime->data(QStringLiteral("application/rtf")), rtf);
        QCOMPARE(mime->text(), QString::fromUtf8(text));

        board.clearContents();
        const QMimeData* cleared = clipboard->mimeData(QClipboard::Clipboard);
        // After clearing, the platform may report no mime data at all or an object without these
        // formats; either one passes.
        QVERIFY(!cleared || (!cleared->hasText() && !cleared->hasFormat(QStringLiteral("text/rtf"))));
    }
};

TALLYDAY_TEST(ClipboardTest)
#include "ClipboardTest.moc"
