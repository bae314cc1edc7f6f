/*
 * Tests the form that turns a pasted sample report into a style profile. Each change to the
 * example editor is parsed with StyleProfileParser, and the result is shown as preview lines under
 * "알아낸 양식". Blank text instead shows the caller's current profile under "지금 양식", or nothing.
 * Register passes the inferred profile to the save callback. In these cases a cancel button exists
 * only when a cancel callback is given.
 */
#include "TestRegistry.h"

#include "core/StyleProfileParser.h"
#include "screens/StyleProfileForm.h"

#include <QtTest>

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using Maybe = std::optional<StyleProfile>;

// A title line, then two numbered section headers, each followed by one "- " item, so the parser
// is expected to find two sections and a "- " bullet.
const QString pasted = QStringLiteral("2026년 2월 3주차 주간보고\n"
                                      "1. 금주 실적\n"
                                      "- 로그인 화면 개발\n"
                                      "2. 차주 계획\n"
                                      "- 결제 연동\n");

// Passed in as the current profile. Its one inProgress section and "* " bullet make its preview
// differ from the inferred one.
const StyleProfile company { QStringLiteral("{month}월 팀 보고"),
    { { QStringLiteral("□ 진행"), ItemStatus::inProgress } }, QStringLiteral("* ") };

// The preview lines a profile gives under a heading.
QStringList preview(const QString& heading, const StyleProfile& profile)
{
    // The expected order is heading, title, one "header  →  status label" line per section, then
    // the bullet in quotes. For `pasted` that gives five lines, with the sections at indices 2 and
    // 3.
    QStringList lines { heading, QStringLiteral("제목: ") + profile.titleTemplate };
    for (const auto& section : profile.sections)
        lines.append(section.header + QStringLiteral("  →  ") + ItemStatuses::label(section.status));
    lines.append(QStringLiteral("글머리표: \"") + profile.bullet + QStringLiteral("\""));
    return lines;
}

} // namespace

// Lets the QTest columns and QFETCH carry an optional profile.
Q_DECLARE_METATYPE(Maybe)

class StyleProfileFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Until something other than blanks is pasted the caller's profile is shown (or nothing) and
    // nothing can be registered.
    void blankTextShowsTheCurrentProfile_data()
    {
        QTest::addColumn<Maybe>("current");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing pasted, no profile") << Maybe() << "";
        QTest::newRow("blanks, no profile") << Maybe() << "  \n\t\n ";
        QTest::newRow("nothing pasted, a profile") << Maybe(company) << "";
        QTest::newRow("blanks, a profile") << Maybe(company) << " \n\n";
    }

    void blankTextShowsTheCurrentProfile()
    {
        QFETCH(Maybe, current);
        QFETCH(QString, text);
        int saves = 0;
        StyleProfileForm form(current, [&](const StyleProfile&) { ++saves; });
        form.exampleEditor()->setPlainText(text);

        // Whitespace-only text counts as nothing pasted.
        QCOMPARE(form.previewLines(), current ? preview("지금 양식", *current) : QStringList {});
        QVERIFY(!form.registerButton()->isEnabled());
        // Clicking the disabled button must not reach the save callback.
        form.registerButton()->click();
        QCOMPARE(saves, 0);
        QCOMPARE(form.cancelButton(), nullptr);
    }

    void pastedReportIsInferredAndRegisteredOnce()
    {
        QList<StyleProfile> saved;
        int cancels = 0;
        StyleProfileForm form(
            company, [&](const StyleProfile& profile) { saved.append(profile); }, [&] { ++cancels; });
        form.exampleEditor()->setPlainText(pasted);

        // The expected preview comes from the parser itself, so only the literal lines below pin
        // down what inference produces.
        const StyleProfile inferred = StyleProfileParser::parse(pasted);
        QCOMPARE(inferred.sections.size(), 2);
        QCOMPARE(form.previewLines(), preview("알아낸 양식", inferred));
        QCOMPARE(form.previewLines().at(2), QStringLiteral("1. 금주 실적  →  완료"));
        QCOMPARE(form.previewLines().at(3), QStringLiteral("2. 차주 계획  →  차주 계획"));
        QCOMPARE(form.previewLines().last(), QStringLiteral("글머리표: \"- \""));
        QVERIFY(form.registerButton()->isEnabled());

        form.registerButton()->click();
        QCOMPARE(saved, QList<StyleProfile> { inferred });
        QVERIFY(form.cancelButton());
        QCOMPARE(form.cancelButton()->text(), QStringLiteral("취소"));
        // Cancelling after registering must not save a second time.
        form.cancelButton()->click();
        QCOMPARE(cancels, 1);
        QCOMPARE(saved.size(), 1);
    }

    void previewFollowsEveryChange()
    {
        StyleProfileForm form(std::nullopt, [](const StyleProfile&) {});
        form.exampleEditor()->setPlainText(pasted);
        QCOMPARE(form.previewLines().value(0), QStringLiteral("알아낸 양식"));
        form.exampleEditor()->setPlainText(QStringLiteral("■ 이슈\n- 서버 장애"));
        QCOMPARE(form.previewLines().value(2), QStringLiteral("■ 이슈  →  이슈"));
        form.exampleEditor()->clear();
        // With no current profile, clearing the text empties the preview and disables Register
        // again.
        QVERIFY(form.previewLines().isEmpty());
        QVERIFY(!form.registerButton()->isEnabled());
    }
};

TALLYDAY_TEST(StyleProfileFormTest)
#include "StyleProfileFormTest.moc"
