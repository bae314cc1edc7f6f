#include "TestRegistry.h"

#include "screens/HtmlToRtf.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A report as the export lays it out: a title, a table of projects by section, and issues.
struct Report {
    QString title;
    QStringList columns; // the section headings after "업무"
    QList<std::pair<QString, QList<QStringList>>> rows; // project key, then per column its texts
    QString issueHeader;
    QStringList issues;
};

QString exportEscape(QString text)
{
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

// The HTML the report export writes, with the character-set line that the rich copy puts first.
QString exportHtml(const Report& report)
{
    QStringList lines { "<meta charset=\"utf-8\">", "<h3>" + exportEscape(report.title) + "</h3>",
        "<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">" };
    QString header = "<tr>";
    for (const auto& heading : QStringList { "업무" } + report.columns)
        header += "<th style=\"white-space:nowrap\">" + exportEscape(heading) + "</th>";
    lines.append(header + "</tr>");
    for (const auto& [key, cells] : report.rows) {
        QString row = "<tr><td>" + exportEscape(key) + "</td>";
        for (const auto& texts : cells) {
            QStringList escaped;
            for (const auto& text : texts)
                escaped.append(exportEscape(text));
            row += "<td>" + escaped.join("<br>") + "</td>";
        }
        lines.append(row + "</tr>");
    }
    lines.append("</table>");
    if (!report.issueHeader.isEmpty()) {
        lines.append("<p><b>" + exportEscape(report.issueHeader) + "</b></p>");
        QString list = "<ul>";
        for (const auto& item : report.issues)
            list += "<li>" + exportEscape(item) + "</li>";
        lines.append(list + "</ul>");
    }
    return lines.join('\n') + '\n';
}

// The text a reader should show, in the form rtfText() gives it.
QString expectedText(const Report& report)
{
    QString text = report.title.simplified() + '\n';
    for (const auto& heading : QStringList { "업무" } + report.columns)
        text += heading.simplified() + '|';
    text += '\n';
    for (const auto& [key, cells] : report.rows) {
        text += key.simplified() + '|';
        for (const auto& texts : cells) {
            QStringList simple;
            for (const auto& t : texts)
                simple.append(t.simplified());
            text += simple.join("<br>") + '|';
        }
        text += '\n';
    }
    if (!report.issueHeader.isEmpty()) {
        text += report.issueHeader.simplified() + '\n';
        for (const auto& item : report.issues)
            text += "•\t" + item.simplified() + '\n';
    }
    return text;
}

Report weekReport()
{
    return { "2026년 3월 2주차 주간업무보고", { "금주 완료", "진행 중" },
        { { "A", { { "기능 개발", "  결과 정리 " }, {} } }, { "R&D", { { "배포 😀" }, { "테스트 \"진행\"" } } },
            { "기타", { { "문서 정리" }, {} } } },
        "이슈", { "[A] 서버 지연 <확인 필요>", "없음" } };
}

// Text that tries to end groups, open new ones or write control words of its own.
Report hostileReport()
{
    return { "{\\rtf1 제목} }}}", { "완료 {\\b", "\\par 진행" },
        { { "\\u4660? 키", { { "}{\\fs200 크게", "\\'41\\'42" }, { "\\\\\\ 끝" } } } }, "\\line 이슈 }",
        { "{\\*\\shppict 그림}", "\\cell\\row 표 깨기" } };
}

struct Scan {
    bool balanced = true; // never closes a group it did not open, ends at depth zero
    QMap<QString, int> controlWords; // name -> how often
};

Scan scan(const QByteArray& rtf)
{
    Scan result;
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0 || (depth == 0 && i != rtf.size() - 1))
                result.balanced = false;
        } else if (c == '\\' && i + 1 < rtf.size()) {
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            if (j == i + 1) {
                ++i; // a control symbol such as \\ or \{
                continue;
            }
            result.controlWords[QString::fromLatin1(rtf.mid(i + 1, j - i - 1))]++;
            i = j - 1;
        }
    }
    if (depth != 0)
        result.balanced = false;
    return result;
}

// A small RTF reader: the text with "\n" for paragraphs and rows, "|" after each cell, "<br>" for
// line breaks; knows only what a report needs, so anything else the writer emits shows up.
QString rtfText(const QByteArray& rtf)
{
    QString text;
    int depth = 0;
    int skipFrom = -1; // depth of a destination group whose text is not shown
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == skipFrom)
                skipFrom = -1;
            --depth;
        } else if (c == '\r' || c == '\n') {
        } else if (c == '\\') {
            const char next = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
            if (next == '\\' || next == '{' || next == '}') {
                if (skipFrom < 0)
                    text += QChar::fromLatin1(next);
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && rtf[k] == '-')
                ++k;
            while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])))
                ++k;
            const QByteArray parameter = rtf.mid(j, k - j);
            if (k < rtf.size() && rtf[k] == ' ')
                ++k; // the delimiter belongs to the control word
            i = k - 1;
            if (word == "fonttbl")
                skipFrom = depth;
            if (skipFrom >= 0)
                continue;
            if (word == "u") {
                text += QChar(char16_t(qint16(parameter.toInt())));
                ++i; // the one fallback character that \uc1 announces
            } else if (word == "par" || word == "row") {
                text += '\n';
            } else if (word == "cell") {
                text += '|';
            } else if (word == "line") {
                text += "<br>";
            } else if (word == "tab") {
                text += '\t';
            } else if (word == "bullet") {
                text += "•";
            }
        } else if (skipFrom < 0) {
            text += QChar::fromLatin1(c);
        }
    }
    return text;
}

QString withoutSpace(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Report)

class HtmlToRtfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("rtf");
        QTest::newRow("ascii") << "Sprint 3: done." << QByteArray("Sprint 3: done.");
        QTest::newRow("rtf specials") << "a\\b{c}" << QByteArray("a\\\\b\\{c\\}");
        QTest::newRow("hangul is negative") << "가힣" << QByteArray("{\\u-21504?\\u-10333?}");
        QTest::newRow("latin-1 is positive") << "é" << QByteArray("{\\u233?}");
        QTest::newRow("beyond the BMP") << "😀" << QByteArray("{\\u-10179?\\u-8704?}");
        QTest::newRow("control characters") << "a\tb\x7f" << QByteArray("a{\\u9?}b{\\u127?}");
        QTest::newRow("runs end before ascii") << "요>" << QByteArray("{\\u-14700?}>");
    }

    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, rtf);
        QCOMPARE(HtmlToRtf::escape(text), rtf);
    }

    void reportKeepsItsStructure()
    {
        const Report report = weekReport();
        const QByteArray rtf = HtmlToRtf::convert(exportHtml(report));

        QVERIFY(rtf.startsWith("{\\rtf1\\ansi"));
        for (const char byte : rtf)
            QVERIFY2(byte > 0 && byte < 0x7f, "RTF must be plain ASCII");
        QVERIFY(scan(rtf).balanced);
        QCOMPARE(rtfText(rtf), expectedText(report));

        // Every table row declares as many cells as it fills, or word processors misdraw it.
        const auto rows = rtf.split('\n');
        int rowCount = 0;
        QByteArray row;
        for (const auto& line : rows) {
            row += line + '\n';
            if (line != "\\row")
                continue;
            ++rowCount;
            const auto words = scan(row).controlWords;
            QCOMPARE(words.value("cellx"), words.value("cell"));
            QCOMPARE(words.value("cell"), 3);
            QCOMPARE(words.value("trowd"), 1);
            row.clear();
        }
        QCOMPARE(rowCount, 4);

        // Heading, column headings and the issue heading are bold.
        QVERIFY(rtf.contains("{\\b\\fs28 " + HtmlToRtf::escape(report.title) + "}\\par"));
        QVERIFY(rtf.contains("\\pard\\intbl {\\b " + HtmlToRtf::escape("금주 완료") + "}\\cell"));
        QVERIFY(rtf.contains("{\\b " + HtmlToRtf::escape("이슈") + "}\\par"));
    }

    void reportTextCannotWriteRtf()
    {
        const Report hostile = hostileReport();
        const QByteArray rtf = HtmlToRtf::convert(exportHtml(hostile));
        QVERIFY(scan(rtf).balanced);
        QCOMPARE(rtfText(rtf), expectedText(hostile));

        // The same report with harmless words needs exactly the same control words.
        Report harmless = hostile;
        harmless.title = "제목";
        harmless.columns = { "완료", "진행" };
        harmless.rows = { { "키", { { "크게", "AB" }, { "끝" } } } };
        harmless.issueHeader = "이슈";
        harmless.issues = { "그림", "표 깨기" };
        auto hostileWords = scan(rtf).controlWords;
        auto harmlessWords = scan(HtmlToRtf::convert(exportHtml(harmless))).controlWords;
        hostileWords.remove("u");
        harmlessWords.remove("u");
        QCOMPARE(hostileWords, harmlessWords);
    }

    void looseHtmlStillGivesSoundRtf_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bare less-than") << "<p>a < b</p>"
                                        << "a < b\n";
        QTest::newRow("unclosed bold") << "<p><b>굵게"
                                       << "굵게\n";
        QTest::newRow("stray closers") << "</b></td></tr></ul><p>y</p>"
                                       << "y\n";
        QTest::newRow("unknown tags keep text") << "<div><span>z</span></div>"
                                                << "z\n";
        QTest::newRow("cell without table") << "<td>only</td>"
                                            << "only|\n";
        QTest::newRow("comment") << "<!-- <b> --><p>q</p>"
                                 << "q\n";
        QTest::newRow("other entities stay") << "<p>&amp;lt; &nbsp;</p>"
                                             << "&lt; &nbsp;\n";
        QTest::newRow("unterminated tag") << "<p>x <b"
                                          << "x <b\n";
        QTest::newRow("whitespace collapses") << "<p>\n  a \t\n b  </p>\n\n<p> c</p>"
                                              << "a b\nc\n";
        QTest::newRow("quoted greater-than") << "<p title=\"a>b\">t</p>"
                                             << "t\n";
    }

    void looseHtmlStillGivesSoundRtf()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        const QByteArray rtf = HtmlToRtf::convert(html);
        QVERIFY(scan(rtf).balanced);
        QCOMPARE(rtfText(rtf), text);
    }

    void realReaderGivesBackTheText_data()
    {
        QTest::addColumn<Report>("report");
        QTest::newRow("week") << weekReport();
        QTest::newRow("hostile text") << hostileReport();
    }

    void realReaderGivesBackTheText()
    {
        QFETCH(Report, report);
        const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
        const QString textConf = QStringLiteral("/usr/share/unrtf/text.conf");
        if (unrtf.isEmpty() || !QFile::exists(textConf))
            QSKIP("unrtf is not installed");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // unrtf's text output writes '?' for characters it has no mapping for; a copy of its text
        // configuration that prints them as numeric references keeps the Hangul readable.
        QFile conf(textConf);
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QFile ownConf(dir.filePath("text.conf"));
        QVERIFY(ownConf.open(QIODevice::WriteOnly));
        ownConf.write(conf.readAll() + "\nunisymbol_print\n\t&#%;\n");
        ownConf.close();
        QFile document(dir.filePath("report.rtf"));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.write(HtmlToRtf::convert(exportHtml(report)));
        document.close();

        QProcess reader;
        reader.start(unrtf, { "-P", dir.path(), "--text", document.fileName() });
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        QString shown = QString::fromUtf8(reader.readAllStandardOutput());
        static const QRegularExpression reference(QStringLiteral("&#(\\d+);"));
        QString decoded;
        qsizetype last = 0;
        for (const auto& match : reference.globalMatch(shown)) {
            decoded += shown.mid(last, match.capturedStart() - last);
            decoded += QChar(char16_t(match.captured(1).toUInt()));
            last = match.capturedEnd();
        }
        decoded += shown.mid(last);

        // The reader lays cells out its own way; the words and their order must be the report's.
        QString words = report.title;
        for (const auto& heading : QStringList { "업무" } + report.columns)
            words += heading;
        for (const auto& [key, cells] : report.rows) {
            words += key;
            for (const auto& texts : cells)
                words += texts.join(QString());
        }
        words += report.issueHeader + report.issues.join(QString());
        QVERIFY2(withoutSpace(decoded).contains(withoutSpace(words)), qPrintable(decoded));
    }
};

TALLYDAY_TEST(HtmlToRtfTest)
#include "HtmlToRtfTest.moc"
