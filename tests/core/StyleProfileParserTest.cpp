/*
 * Tests that StyleProfileParser::parse infers a report style from a sample report: a title
 * template with date numbers turned into fields, the section headers with their statuses, and the
 * bullet prefix. Each row gives the input text and the expected title template, sections and
 * bullet. Input with no usable title or headers falls back to StyleProfile::standard().
 */
#include "TestRegistry.h"

#include "core/StyleProfileParser.h"

#include <QtTest>

class StyleProfileParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("titleTemplate");
        // An empty list compares the parsed sections with the standard ones rather than with the
        // header=status strings.
        QTest::addColumn<QStringList>("sections"); // "header=status"; empty means the standard ones
        QTest::addColumn<QString>("bullet");

        const QString standardTitle = StyleProfile::standard().titleTemplate;
        // Year, month and week numbers become fields in the title, numbered headers map to done
        // and nextWeek, and the indented bullet is used as the prefix.
        QTest::newRow("whole report")
            << "2025년 3월 2주차 주간업무보고 (개발팀)\n1. 금주 실적\n  · [A] 로그인 화면 개선\n  · [B] 배포\n"
               "2. 차주 계획\n  · [A] 테스트"
            << "{year}년 {month}월 {week}주차 주간업무보고 (개발팀)"
            << QStringList { "1. 금주 실적=done", "2. 차주 계획=nextWeek" } << "  · ";
        QTest::newRow("empty") << "" << standardTitle << QStringList {} << "- ";
        // CR, tabs and the Unicode line separator all count as blank, so the standard profile is
        // returned.
        QTest::newRow("blank lines, CRLF") << "\r\n \t\r\n\u2028" << standardTitle << QStringList {} << "- ";
        QTest::newRow("items only") << "- a\n- b\n• c" << standardTitle << QStringList {} << "- ";
        // The bullet prefix is the most frequent one; here "- " and "• " both appear twice, and "•
        // ", seen first, wins.
        QTest::newRow("tally tie goes to the first seen")
            << "• a\n- b\n- c\n• d" << standardTitle << QStringList {} << "• ";
        // Leading indentation is part of the prefix, so "  - " (two lines) outnumbers "- " (one
        // line).
        QTest::newRow("indentation makes another prefix")
            << "- a\n  - b\n  - c" << standardTitle << QStringList {} << "  - ";
        QTest::newRow("mark without a space") << "-a" << standardTitle << QStringList {} << "-";
        // A tab before the mark is kept in the prefix, while a tab after it ends the prefix and is
        // not included.
        QTest::newRow("tab before the mark kept, tab after ends it")
            << "\t-\ta" << standardTitle << QStringList {} << "\t-";
        // A dash followed by a combining accent is not a bullet mark, so the line is read as an
        // issue header.
        QTest::newRow("mark with a combining accent is not a mark")
            << QString::fromUtf8("-\u0301 이슈") << standardTitle << QStringList { "-\u0301 이슈=issue" } << "- ";
        QTest::newRow("bullet line is never a header") << "- 이슈 사항" << standardTitle << QStringList {} << "- ";
        // With a header word, a 31-character line is too long to be a header and becomes the
        // title.
        QTest::newRow("31 characters with a header word is the title")
            << "완료" + QString(29, QChar('x')) + "\n■ 이슈"
            << "완료" + QString(29, QChar('x')) << QStringList { "■ 이슈=issue" } << "- ";
        // Two jamo that compose into one syllable count as one character, so this line counts 30
        // characters and stays a header.
        QTest::newRow("30 Hangul syllables written in jamo still count as 30 characters")
            << QString::fromUtf8("\u1100\u1161완료") + QString(27, QChar('x')) << standardTitle
            << QStringList { QString::fromUtf8("\u1100\u1161완료") + QString(27, QChar('x')) + "=done" } << "- ";
        QTest::newRow("short title with a header word is a header")
            << "3월 2주차 업무 실적" << standardTitle << QStringList { "3월 2주차 업무 실적=done" } << "- ";
        // The first header found for a status is kept; a later header with the same status and
        // ordinary text lines add no sections.
        QTest::newRow("first header of a status wins; text after a header is ignored")
            << "1. 금주 실적\n아무 말\n금주 완료" << standardTitle << QStringList { "1. 금주 실적=done" } << "- ";
        QTest::newRow("numbers become fields") << "2025년 12월 4주차 보고"
                                               << "{year}년 {month}월 {week}주차 보고" << QStringList {} << "- ";
        QTest::newRow("year without 년 stays") << "FY2025 보고"
                                               << "FY2025 보고" << QStringList {} << "- ";
        // Only the last two digits before the month marker become the field, so "123" leaves "1"
        // in the title.
        QTest::newRow("only the last two digits before 월") << "123월 보고"
                                                            << "1{month}월 보고" << QStringList {} << "- ";
        // Non-ASCII decimal digits are recognised as numbers too.
        QTest::newRow("Unicode digits") << QString::fromUtf8("٢٠٢٥년 ٣월 보고") << "{year}년 {month}월 보고"
                                        << QStringList {} << "- ";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, titleTemplate);
        QFETCH(QStringList, sections);
        QFETCH(QString, bullet);

        const auto profile = StyleProfileParser::parse(text);
        QCOMPARE(profile.titleTemplate, titleTemplate);
        QStringList found;
        for (const auto& section : profile.sections)
            found.append(section.header + "=" + ItemStatuses::word(section.status));
        // found is built for every row but is compared only when the row lists sections.
        if (sections.isEmpty())
            QCOMPARE(profile.sections, StyleProfile::standard().sections);
        else
            QCOMPARE(found, sections);
        QCOMPARE(profile.bullet, bullet);
    }
};

TALLYDAY_TEST(StyleProfileParserTest)
#include "StyleProfileParserTest.moc"
