#include "TestRegistry.h"

#include "WeeklyFixture.h"
#include "screens/HtmlToRtf.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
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
            if (next == '*') {
                if (skipFrom < 0)
                    skipFrom = depth; // a destination a reader may ignore
                ++i;
                continue;
            }
            if (next == '\'') {
                i += 3; // a byte in hex, only inside the list table
                continue;
            }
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

// The right edges (\cellx) of each table row, in order.
QList<QList<int>> rowEdges(const QByteArray& rtf)
{
    QList<QList<int>> rows;
    static const QRegularExpression word(QStringLiteral("\\\\(trowd|cellx)(\\d*)"));
    for (const auto& match : word.globalMatch(QString::fromLatin1(rtf))) {
        if (match.captured(1) == u"trowd")
            rows.append(QList<int> {});
        else if (!rows.isEmpty())
            rows.last().append(match.captured(2).toInt());
    }
    return rows;
}

QList<int> widthsOf(const QList<int>& edges)
{
    QList<int> widths;
    int left = 0;
    for (const int edge : edges) {
        widths.append(edge - left);
        left = edge;
    }
    return widths;
}

// Twips that a text takes in the report's font at 12 pt, as the desktop draws it; nothing when
// the font is missing.
std::optional<double> drawnWidth(const QString& text, bool bold)
{
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(240); // one em of 12 pt in twips
    font.setBold(bold);
    if (QFontInfo(font).family() != font.family())
        return std::nullopt;
    return QFontMetricsF(font).horizontalAdvance(text);
}

// What a cell leaves for its text: \trgaph on both sides.
constexpr int cellGaps = 2 * 108;
constexpr int pageWidth = 9360;

QString withoutSpace(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// What the weekly page's rich copy puts on the board as RTF for a week of five confirmed logs over
// several projects, with the report's issues.
struct PageCopy {
    QByteArray rtf;
    QString html;
    QStringList issues;
};

PageCopy copyOfAWeek()
{
    WeeklyFixture fixture;
    const QDate monday(2026, 3, 9);
    fixture.now = WeeklyFixture::local(monday.addDays(4), 19);
    // What is still open or planned comes from the last day's log.
    const QList<QList<std::pair<QString, ItemStatus>>> days {
        { { "[billing-api] 결제 승인 API 응답 시간 개선 및 PG 연동 타임아웃 재시도 로직 추가", ItemStatus::done },
            { "[billing-api] PG사 점검 일정과 배포 일정 충돌", ItemStatus::issue } },
        { { "[billing-api] 환불 내역 PDF 내보내기 기능 개발 및 QA 요청", ItemStatus::done } },
        { { "[admin-web] 권한 관리 화면 QA 반영 및 배포", ItemStatus::done },
            { "[billing-api] 카드사별 수수료 계산 모듈 리팩터링", ItemStatus::done },
            { "[data-pipeline] 집계 배치 실패 알림 누락", ItemStatus::issue } },
        { { "[mobile-app] 결제 화면 접근성 점검", ItemStatus::done } },
        { { "[billing-api] 영수증 메일 템플릿 개선 및 다국어 문구 검수", ItemStatus::done },
            { "[admin-web] 정산 화면 기간 필터 추가", ItemStatus::inProgress },
            { "[data-pipeline] 일별 매출 집계 배치 이관", ItemStatus::inProgress },
            { "[billing-api] 정기 결제 실패 재시도 정책 정리", ItemStatus::nextWeek },
            { "[mobile-app] 앱 심사 제출", ItemStatus::nextWeek } },
    };
    for (qsizetype day = 0; day < days.size(); ++day)
        fixture.saveLog(monday.addDays(day), days[day]);
    auto editor = fixture.editor();
    editor->copyRich();
    PageCopy copy;
    copy.rtf = fixture.board.data(Clipboard::Type::rtf).value_or(QByteArray());
    copy.html = fixture.board.text(Clipboard::Type::html).value_or(QString());
    for (const auto& section : editor->report().sections)
        if (section.status == ItemStatus::issue)
            copy.issues += section.items;
    return copy;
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

    // A column is never narrower than its longest word drawn in the report's font (a heading
    // than its whole line, as the export keeps headings on one line), unless that word is wider
    // than an even share of the page, nor wider than its longest line; when every line fits the
    // table is no wider than its text, else it fills the page.
    void columnsFollowTheirText_data()
    {
        QTest::addColumn<Report>("report");
        QTest::addColumn<bool>("linesFit");
        const QString longLine = "결제 승인 API 응답 시간 개선 및 PG 연동 타임아웃 재시도 로직 추가";
        using Rows = decltype(Report::rows);
        const auto table = [](const QStringList& columns, const Rows& rows) {
            return Report { "제목", columns, rows, {}, {} };
        };
        QTest::newRow("short lines fit whole") << table({ "금주 완료", "진행 중" },
            { { "A", { { "문서 정리" }, { "QA" } } }, { "billing-api", { { "PDF 내보내기" }, {} } } })
                                               << true;
        QTest::newRow("long texts take the room") << table({ "금주 완료", "진행 중", "차주 계획" },
            { { "billing-api", { { longLine, longLine + " 2차" }, { "정산 배치" }, { "배포" } } },
                { "data-pipeline", { { "집계 배치 이관" }, { longLine }, {} } } })
                                                  << false;
        QTest::newRow("heading wider than its texts")
            << table({ "이번 주에 끝낸 일의 목록", "ok" }, { { "x", { { "a" }, { "b" } } } }) << true;
        // Emoji, Hanja, kana, full-width letters and decomposed Hangul (one syllable per three jamo).
        QTest::newRow("other scripts") << table({ "금주 완료" },
            { { "漢字かな", { { "😀😀😀 한국어 WWWWMMMM ｱｲｳ", "\u1112\u1161\u11ab\u1100\u1173\u11af" } } } })
                                       << true;
        QStringList words;
        for (int n = 0; n < 6; ++n)
            words.append("Unbreakable_identifier_number_" + QString::number(n));
        QTest::newRow("words too long for the page")
            << table({ "금주 완료", "진행 중" }, { { words.join(""), { { words.join(" ") }, { words.join("") } } } })
            << false;
        // A pasted token without spaces, forty times as wide as the page: the other columns keep room.
        QTest::newRow("one endless word")
            << table({ "금주 완료", "진행 중" }, { { "x", { { QString(2000, 'w') }, { "a" } } } }) << false;
        // One pull request's link in a week of short Korean lines: the other columns keep their words
        // whole and their headings on one line.
        QTest::newRow("one long link") << table({ "금주 완료", "진행 중", "차주 계획" },
            { { "billing-api",
                  { { "결제 승인 API 응답 시간 개선",
                        "https://github.example.com/payments/billing-api/pull/12345/files#diff" },
                      { "정산 리포트 자동화", "권한 관리 화면" }, { "정기 결제 재시도 정책 정리" } } },
                { "admin-web", { { "QA 반영" }, { "정산 리포트 기간 필터" }, { "앱 심사 제출" } } } })
                                       << false;
    }

    void columnsFollowTheirText()
    {
        QFETCH(Report, report);
        QFETCH(bool, linesFit);
        if (!drawnWidth("가", false))
            QSKIP("Noto Sans CJK KR is not installed");
        const auto rows = rowEdges(HtmlToRtf::convert(exportHtml(report)));
        QCOMPARE(rows.size(), report.rows.size() + 1);
        for (const auto& edges : rows)
            QCOMPARE(edges, rows.first()); // one grid for the whole table
        const QList<int> widths = widthsOf(rows.first());
        QCOMPARE(widths.size(), report.columns.size() + 1);
        QVERIFY(rows.first().last() <= pageWidth);
        if (!linesFit)
            QCOMPARE(rows.first().last(), pageWidth);

        // Longest word and line of each column, as drawn.
        QList<double> word(widths.size(), 0);
        QList<double> line(widths.size(), 0);
        const QStringList headings = QStringList { "업무" } + report.columns;
        for (qsizetype i = 0; i < headings.size(); ++i)
            word[i] = line[i] = *drawnWidth(headings[i], true);
        for (const auto& [key, cells] : report.rows) {
            QList<QStringList> texts { { key } };
            texts += cells;
            for (qsizetype i = 0; i < texts.size(); ++i) {
                for (const auto& text : texts[i]) {
                    line[i] = std::max(line[i], *drawnWidth(text, false));
                    for (const auto& part : text.split(' '))
                        word[i] = std::max(word[i], *drawnWidth(part, false));
                }
            }
        }
        // No column needs to give up room for another's word beyond an even share of the page:
        // a word wider than that may wrap, every other word stays whole.
        const double share = double(pageWidth) / double(widths.size()) - cellGaps;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            const QString column = headings[i];
            QVERIFY2(widths[i] > cellGaps, qPrintable(column));
            if (word[i] <= share * 0.9)
                QVERIFY2(widths[i] - cellGaps >= word[i], qPrintable(column));
            else
                QVERIFY2(widths[i] - cellGaps >= std::min(word[i], share) * 0.95, qPrintable(column));
            QVERIFY2(widths[i] - cellGaps <= line[i] + 100, qPrintable(column));
            if (linesFit)
                QVERIFY2(widths[i] - cellGaps >= line[i], qPrintable(column));
        }
    }

    // The weekly page's copy of a week as a word processor reads it: one font for every script.
    void pageCopyHasOneFont()
    {
        const PageCopy copy = copyOfAWeek();
        const QByteArray& rtf = copy.rtf;
        QVERIFY(scan(rtf).balanced);

        // Named for Latin and for East Asian text before any text, with the text marked as Korean;
        // nothing later names another font or goes back to the reader's defaults.
        static const QRegularExpression fontTable(QStringLiteral("\\{\\\\fonttbl((?:\\{[^{}]*\\})*)\\}"));
        const auto fonts = fontTable.match(QString::fromLatin1(rtf));
        QVERIFY(fonts.hasMatch());
        QCOMPARE(fonts.captured(1), QStringLiteral("{\\f0\\fnil\\fcharset0 Noto Sans CJK KR;}"));
        const qsizetype firstParagraph = rtf.indexOf("\\pard");
        QVERIFY(firstParagraph > 0);
        const QByteArray defaults = rtf.left(firstParagraph).mid(rtf.lastIndexOf('}', firstParagraph) + 1);
        static const QRegularExpression word(QStringLiteral("\\\\([a-z]+)(-?\\d*)"));
        QStringList stated;
        for (const auto& match : word.globalMatch(QString::fromLatin1(defaults)))
            stated.append(match.captured(0).mid(1));
        for (const auto* expected : { "f0", "dbch", "af0", "langfe1042" })
            QVERIFY2(stated.contains(QLatin1String(expected)), qPrintable(stated.join(' ')));
        QVERIFY(stated.indexOf("dbch") < stated.indexOf("af0"));
        for (const auto& match : word.globalMatch(QString::fromLatin1(rtf))) {
            const QString name = match.captured(1);
            QVERIFY2(name != u"plain", "a \\plain would drop the font");
            if (name == u"f" || name == u"af")
                QCOMPARE(match.captured(2), QStringLiteral("0"));
        }
    }

    // The HTML form of the same copy names the RTF's font for every text it holds, so that a
    // reader taking the HTML does not fall back to its default serif faces.
    void pageCopyHtmlNamesTheSameFont()
    {
        const PageCopy copy = copyOfAWeek();
        static const QRegularExpression fontTable(QStringLiteral("\\\\fcharset0 ([^;]+);"));
        const QString rtfFont = fontTable.match(QString::fromLatin1(copy.rtf)).captured(1);
        QCOMPARE(rtfFont, QStringLiteral("Noto Sans CJK KR"));

        QTextDocument document;
        document.setHtml(copy.html);
        int fragments = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || fragment.text().trimmed().isEmpty())
                    continue;
                ++fragments;
                QVERIFY2(
                    fragment.charFormat().fontFamilies().toStringList().contains(rtfFont), qPrintable(fragment.text()));
            }
        }
        QVERIFY(fragments > 10); // the title, the headings, every cell and the issues
    }

    // The page's copy sizes its columns from their text: the project column as narrow as its names
    // allow, the done column taking the room.
    void pageCopySizesColumnsToText()
    {
        const PageCopy copy = copyOfAWeek();
        const QByteArray& rtf = copy.rtf;
        QVERIFY(scan(rtf).balanced);

        const auto rows = rowEdges(rtf);
        QCOMPARE(rows.size(), 5); // the heading and four projects
        for (const auto& edges : rows)
            QCOMPARE(edges, rows.first());
        const QList<int> widths = widthsOf(rows.first());
        QCOMPARE(widths.size(), 4);
        QCOMPARE(rows.first().last(), pageWidth);
        if (const auto name = drawnWidth("data-pipeline", false))
            QVERIFY(widths[0] - cellGaps >= *name);
        QVERIFY2(widths[0] * 2 < widths[1], qPrintable(QString::number(widths[0]) + " " + QString::number(widths[1])));
    }

    // The page's copy writes the issues as items of a bullet list the word processor continues, not
    // as typed bullets.
    void pageCopyListsTheIssues()
    {
        const PageCopy copy = copyOfAWeek();
        const QByteArray& rtf = copy.rtf;
        QVERIFY(scan(rtf).balanced);

        QVERIFY(rtf.contains("{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23"));
        QVERIFY(rtf.contains("{\\leveltext\\'01\\u8226?;}"));
        QVERIFY(rtf.contains("{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"));
        QVERIFY(!scan(rtf).controlWords.contains("bullet"));
        QCOMPARE(copy.issues.size(), 2);
        for (const auto& issue : copy.issues) {
            const QByteArray item
                = "\\pard\\ls1\\ilvl0\\fi-360\\li720 {\\listtext\\u8226?\\tab}" + HtmlToRtf::escape(issue) + "\\par";
            QVERIFY2(rtf.contains(item), item.constData());
        }
        QCOMPARE(scan(rtf).controlWords.value("ls"), copy.issues.size() + 1); // the items and the override
    }

    // A list inside a list is the list's next level, indented one step further.
    void nestedListsAreLevels()
    {
        const QByteArray rtf = HtmlToRtf::convert("<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>");
        QVERIFY(rtf.contains("\\pard\\ls1\\ilvl0\\fi-360\\li720 {\\listtext\\u8226?\\tab}a\\par"));
        QVERIFY(rtf.contains("\\pard\\ls1\\ilvl1\\fi-360\\li1080 {\\listtext\\u8226?\\tab}b\\par"));
        QVERIFY(rtf.contains("\\pard\\ls1\\ilvl0\\fi-360\\li720 {\\listtext\\u8226?\\tab}c\\par"));
        QVERIFY(rtf.contains("\\li1080\\lin1080}"));
        QCOMPARE(rtfText(rtf), QStringLiteral("•\ta\n•\tb\n•\tc\n"));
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
        // Readers without lists show each item's bullet as text.
        words += report.issueHeader;
        for (const auto& issue : report.issues)
            words += "•" + issue;
        QVERIFY2(withoutSpace(decoded).contains(withoutSpace(words)), qPrintable(decoded));
    }
};

TALLYDAY_TEST(HtmlToRtfTest)
#include "HtmlToRtfTest.moc"
