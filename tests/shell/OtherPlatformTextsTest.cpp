/*
 * Fails the build's tests when any string literal in the program's sources contains a word of
 * another desktop platform. literalsOf walks one source character by character, skipping line and
 * block comments and recording ordinary and raw string literals with the line each starts on. The
 * first test checks that scanner on a small snippet. The second runs it over every .cpp and .h
 * file under the source folder, then matches each literal's text against a list of words.
 */
#include "TestRegistry.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

struct Literal {
    QString file;
    int line = 0;
    QString text;
};

// The string literals of one C++ source, comments left out (a quote in a comment is no text).
QList<Literal> literalsOf(const QString& path, const QString& source)
{
    QList<Literal> found;
    int line = 1;
    const qsizetype size = source.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = source[i];
        // At the last character, next is a null QChar, so the two-character checks never read past
        // the end.
        const QChar next = i + 1 < size ? source[i + 1] : QChar();
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            while (i < size && source[i] != QLatin1Char('\n'))
                ++i;
            // This leaves i just before the newline, so the loop's increment lands on it and the
            // newline branch still counts the line.
            --i;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i += 2;
            // Newlines inside the comment are counted here. The loop stops on the '*', and the ++i
            // below moves to the '/', which the loop's increment then steps past.
            while (i + 1 < size && !(source[i] == QLatin1Char('*') && source[i + 1] == QLatin1Char('/'))) {
                if (source[i] == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            ++i;
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"')) {
            // A raw literal: R"delimiter( ... )delimiter".
            const qsizetype open = source.indexOf(QLatin1Char('('), i + 2);
            // The delimiter is whatever lies between R" and '('. For R"x(a)x", the delimiter is
            // "x", the closing is )x", and the text is "a".
            const QString closing = QLatin1Char(')') + source.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const qsizetype end = source.indexOf(closing, open);
            const QString text = source.mid(open + 1, end - open - 1);
            found.append({ path, line, text });
            line += int(text.count(QLatin1Char('\n')));
            // i is set to the last character of the closing, so the loop's increment moves just
            // past the literal.
            i = end + closing.size() - 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString text;
            qsizetype j = i + 1;
            // A backslash is dropped and the character after it kept, so \" yields " in the text;
            // the scan stops at the matching quote or at a newline.
            for (; j < size && source[j] != c && source[j] != QLatin1Char('\n'); ++j) {
                if (source[j] == QLatin1Char('\\') && j + 1 < size)
                    text += source[++j];
                else
                    text += source[j];
            }
            // Character literals are walked only so that a quote inside '"' does not open a
            // string; they are not recorded.
            if (c == QLatin1Char('"'))
                found.append({ path, line, text });
            i = j;
        }
    }
    return found;
}

} // namespace

// Every text the program can show is about this computer and this desktop: none names the other
// platform, its file manager, its settings screens or its key symbols.
class OtherPlatformTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scannerReadsLiteralsOnly()
    {
        const auto literals = literalsOf(QStringLiteral("x.cpp"),
            QStringLiteral("// \"주석의 Mac\"\nauto a = QStringLiteral(\"이 Mac에\"); /* \"Finder\" */ char q = '\"';\n"
                           "auto b = R\"(원시 \"Finder\")\";"));
        QCOMPARE(literals.size(), 2);
        QCOMPARE(literals[0].text, QStringLiteral("이 Mac에"));
        QCOMPARE(literals[0].line, 2);
        QCOMPARE(literals[1].text, QStringLiteral("원시 \"Finder\""));
        QCOMPARE(literals[1].line, 3);
    }

    void noShownTextNamesTheOtherPlatform()
    {
        const QString sources = QFINDTESTDATA("../../src");
        QVERIFY2(!sources.isEmpty(), "the program's sources were not found");
        // Words of the other platform; "KakaoTalkMac" and the like (identifiers in the application
        // tables) are no words of their own.
        const QRegularExpression words(QStringLiteral(
            "\\bMac\\b|\\bmacOS\\b|\\bFinder\\b|손쉬운 사용|시스템 설정|시스템 환경설정|키체인|\\bKeychain\\b|Apple "
            "Intelligence|⌘|⌥"));
        QStringList offending;
        int scanned = 0;
        QDirIterator files(
            sources, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const Literal& literal : literalsOf(path, QString::fromUtf8(file.readAll()))) {
                ++scanned;
                // The match runs on the unescaped text, the way the program would show it.
                if (words.match(literal.text).hasMatch())
                    offending.append(QStringLiteral("%1:%2: %3").arg(literal.file).arg(literal.line).arg(literal.text));
            }
        }
        // Without this check, an empty or wrong folder would pass with no offenders.
        QVERIFY2(scanned > 500, "hardly any texts were read; is this the program's source folder?");
        QVERIFY2(offending.isEmpty(), qPrintable(offending.join(QLatin1Char('\n'))));
    }
};

TALLYDAY_TEST(OtherPlatformTextsTest)
#include "OtherPlatformTextsTest.moc"
