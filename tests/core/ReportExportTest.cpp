/*
 * Tests that ReportExport turns a WeeklyReport into Markdown, plain text and HTML, and checks the
 * helpers those outputs rely on: splitting a leading bracketed project off an item, stripping
 * marks from a header, and HTML escaping. Most rows compare whole output strings, so a change to
 * spacing or newlines in any exporter fails here. The data-driven slots pair a `_data` table with
 * a fetch-and-compare slot.
 */
#include "TestRegistry.h"

#include "core/ReportExport.h"

#include <QtTest>

namespace {

// A report whose done section holds one real item and one whitespace-only item, and whose issue
// section is empty, so one fixture covers both blank-item filtering and the placeholder for an
// empty section.
WeeklyReport smallReport()
{
    return { "T",
        { { "■ 금주 완료", ItemStatus::done, { "[A] 기능 개발", "  " } }, { "■ 이슈", ItemStatus::issue, {} } },
        "확정된 업무일지 1일 · 일정 0건 · 커밋 0건" };
}

} // namespace

class ReportExportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void markdownAndPlainText()
    {
        // Markdown drops the header's leading mark, skips the whitespace-only item and writes a
        // placeholder item under the empty issue section; the summary line does not appear in the
        // output.
        QCOMPARE(ReportExport::markdown(smallReport()),
            QStringLiteral("# T\n\n## 금주 완료\n- [A] 기능 개발\n\n## 이슈\n- 없음\n"));
        // Plain text keeps each header exactly as given and prefixes every item, placeholder
        // included, with the caller's bullet string.
        QCOMPARE(ReportExport::plainText(smallReport(), "  · "),
            QStringLiteral("T\n\n■ 금주 완료\n  · [A] 기능 개발\n\n■ 이슈\n  · 없음\n"));
        // Only blank items are filtered: an item with text is written verbatim, with its leading
        // and trailing spaces kept.
        const WeeklyReport spaced { "T", { { "H", ItemStatus::done, { "  결과 정리 " } } }, "" };
        QCOMPARE(ReportExport::markdown(spaced), QStringLiteral("# T\n\n## H\n-   결과 정리 \n"));
        // With no sections, the output is just the title line followed by a blank line.
        QCOMPARE(ReportExport::markdown({ "T", {}, "" }), QStringLiteral("# T\n\n"));
    }

    void html()
    {
        const WeeklyReport report { "주간 <보고>",
            { { "■ 금주 완료", ItemStatus::done, { "[A] 기능 개발", "[B] 배포", "문서 정리", "[A] x" } },
                { "■ 진행 중", ItemStatus::inProgress, { "[B] 테스트 진행", "[R&D] 검토", "[] 회의" } },
                { "■ 이슈", ItemStatus::issue, { "[A] 서버 지연 <확인 필요>" } } },
            "" };
        // One column per non-issue section, in section order, and one row per project in
        // first-seen order: A, B, the row for items without a project, R&D, then the empty
        // project. Items sharing a project and section are joined with <br> in one cell and lose
        // their prefix, while issues stay a separate list with the prefix kept and the text
        // escaped.
        QCOMPARE(ReportExport::html(report),
            QStringLiteral("<h3>주간 &lt;보고&gt;</h3>\n"
                           "<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">\n"
                           "<tr><th style=\"white-space:nowrap\">업무</th><th style=\"white-space:nowrap\">금주 "
                           "완료</th><th style=\"white-space:nowrap\">진행 중</th></tr>\n"
                           "<tr><td>A</td><td>기능 개발<br>x</td><td></td></tr>\n"
                           "<tr><td>B</td><td>배포</td><td>테스트 진행</td></tr>\n"
                           "<tr><td>기타</td><td>문서 정리</td><td></td></tr>\n"
                           "<tr><td>R&amp;D</td><td></td><td>검토</td></tr>\n"
                           "<tr><td></td><td></td><td>회의</td></tr>\n"
                           "</table>\n"
                           "<p><b>이슈</b></p>\n"
                           "<ul><li>[A] 서버 지연 &lt;확인 필요&gt;</li></ul>\n"));
        const WeeklyReport issuesOnly { "T", { { "■ 이슈", ItemStatus::issue, { " " } } }, "" };
        // With only an issue section, the table keeps just its first header cell, and a blank
        // issue becomes the placeholder.
        QCOMPARE(ReportExport::html(issuesOnly),
            QStringLiteral("<h3>T</h3>\n<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">\n"
                           "<tr><th style=\"white-space:nowrap\">업무</th></tr>\n</table>\n"
                           "<p><b>이슈</b></p>\n<ul><li>없음</li></ul>\n"));
    }

    void splitProject_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("project"); // "<none>" when absent
        QTest::addColumn<QString>("text");
        // The bracket must be the first character; the project comes back untrimmed while the text
        // is trimmed, as in "[ A ] x " giving " A " and "x".
        QTest::newRow("plain") << "[A] x"
                               << "A"
                               << "x";
        QTest::newRow("no space") << "[A]x"
                                  << "A"
                                  << "x";
        QTest::newRow("project untrimmed") << "[ A ] x "
                                           << " A "
                                           << "x";
        // Empty brackets still give a project, the empty string, which html renders as a row with
        // an empty label.
        QTest::newRow("empty project") << "[] 회의"
                                       << ""
                                       << "회의";
        QTest::newRow("leading space") << " [A] x"
                                       << "<none>"
                                       << " [A] x";
        QTest::newRow("no closing bracket") << "[A x"
                                            << "<none>"
                                            << "[A x";
    }

    void splitProject()
    {
        QFETCH(QString, line);
        QFETCH(QString, project);
        QFETCH(QString, text);
        const auto split = ReportExport::splitProject(line);
        QCOMPARE(split.project.value_or("<none>"), project);
        QCOMPARE(split.text, text);
    }

    void plainHeader_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("expected");
        // Leading mark symbols and surrounding whitespace are removed, while numbering such as
        // "1.", circled numbers and Roman numerals is kept.
        QTest::newRow("square") << "■ 금주 완료"
                                << "금주 완료";
        QTest::newRow("numbering kept") << "1. 금주 실적"
                                        << "1. 금주 실적";
        // Only the opening bracket counts as a mark; the closing one stays in the header.
        QTest::newRow("bracket") << "[진행] 업무"
                                 << "진행] 업무";
        QTest::newRow("marks only") << "■■"
                                    << "";
        QTest::newRow("circled number") << "▶ ① 완료 "
                                        << "① 완료";
        QTest::newRow("roman numeral") << "- Ⅳ. 계획"
                                       << "Ⅳ. 계획";
    }

    void plainHeader()
    {
        QFETCH(QString, header);
        QFETCH(QString, expected);
        QCOMPARE(ReportExport::plainHeader(header), expected);
    }

    void escape()
    {
        // Ampersand, angle brackets and the double quote are replaced; the single quote passes
        // through.
        QCOMPARE(ReportExport::escape("a&b<c>d\"e'f"), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e'f"));
        // Existing entities are escaped again, so text passed through escape twice ends up
        // double-escaped.
        QCOMPARE(ReportExport::escape("&lt;"), QStringLiteral("&amp;lt;"));
    }
};

TALLYDAY_TEST(ReportExportTest)
#include "ReportExportTest.moc"
