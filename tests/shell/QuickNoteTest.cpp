/*
 * Tests the quick-note panel through a note whose save callback appends each saved line to a list
 * and which owns a fake global hot key. Each test builds a fresh fixture and opens the panel
 * either with show() or with a key press after registerHotKey(). The tests check that Return or
 * keypad Enter saves the trimmed line and hides the panel, and that Escape or the close button
 * saves nothing and leaves an empty field with no undo history. They also cover that a second
 * press clears the field, the panel's flags and fixed size, and how registration reports a taken
 * key.
 */
#include "TestRegistry.h"

#include "PlatformFakes.h"
#include "capture/QuickNote.h"
#include "shell/QuickNotePanel.h"

#include <QSignalSpy>
#include <QtTest>

class QuickNoteTest : public QObject {
    Q_OBJECT

    // A quick note whose saved lines land in `saved`, with a stand-in hot key and the panel window.
    struct Fixture {
        // Declared before `note` so the list exists when the note's callback first appends to it.
        QStringList saved;
        // Kept as a raw pointer after ownership moves into the note, so tests can call press() and
        // read `taken` and `attempts` for as long as the fixture lives.
        FakeHotKey* hotKey = new FakeHotKey;
        QuickNote note { [this](const QString& text) { saved << text; }, std::unique_ptr<GlobalHotKey>(hotKey) };
        QuickNoteWindow* window = new QuickNoteWindow(&note); // owned by the note

        QuickNotePanel* panel() const { return window->panel(); }
        // Null when no panel exists yet, so a test can check panel() before show() or before any
        // accepted key press.
        NoteField* field() const { return panel() ? panel()->field() : nullptr; }
    };

private Q_SLOTS:
    void returnSavesTheTrimmedLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("plain line") << "주간 계획 정리" << QStringList { "주간 계획 정리" };
        QTest::newRow("blanks around the words") << "   회의록 보냄 \t " << QStringList { "회의록 보냄" };
        QTest::newRow("blanks inside are kept") << " a  b " << QStringList { "a  b" };
        // Lines that trim to nothing reach no save at all, so the expected list is empty rather
        // than holding an empty string.
        QTest::newRow("empty field") << "" << QStringList {};
        QTest::newRow("blanks only") << "  \t  " << QStringList {};
    }

    void returnSavesTheTrimmedLine()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, saved);
        Fixture fixture;
        fixture.note.show();
        QVERIFY(fixture.panel()->isVisible());
        fixture.field()->insert(typed); // Hangul arrives committed by the input method
        QTest::keyClick(fixture.field(), Qt::Key_Return);
        QCOMPARE(fixture.saved, saved);
        // Checked after both the saving and the empty rows, so Return hides the panel even when it
        // saves nothing.
        QVERIFY(!fixture.panel()->isVisible()); // closed either way
    }

    void closingWithoutReturnSavesNothing_data()
    {
        QTest::addColumn<bool>("escape"); // else the window's close button
        QTest::newRow("escape") << true;
        QTest::newRow("close button") << false;
    }

    void closingWithoutReturnSavesNothing()
    {
        QFETCH(bool, escape);
        Fixture fixture;
        fixture.note.show();
        fixture.field()->insert(QStringLiteral("반쯤 쓴 메모"));
        if (escape)
            QTest::keyClick(fixture.field(), Qt::Key_Escape);
        else
            fixture.panel()->close();
        QVERIFY(!fixture.panel()->isVisible());
        QVERIFY(fixture.saved.isEmpty());

        // The same panel comes back, with nothing of the lost line.
        QuickNotePanel* panel = fixture.panel();
        fixture.note.show();
        // The panel is hidden, not deleted, on close, so showing again must return the very same
        // object.
        QCOMPARE(fixture.panel(), panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(fixture.field()->text(), QString());
        // If the discarded line were only cleared and not wiped from undo history, Ctrl+Z would
        // bring it back here.
        QTest::keyClick(fixture.field(), Qt::Key_Z, Qt::ControlModifier); // not even through undo
        QCOMPARE(fixture.field()->text(), QString());
        QCOMPARE(fixture.field()->placeholderText(), QStringLiteral("지금 한 일 한 줄 (Return 저장 · Esc 닫기)"));
    }

    void hotKeyWhileOpenStartsAgainEmpty()
    {
        Fixture fixture;
        fixture.note.registerHotKey();
        fixture.hotKey->press();
        QVERIFY(fixture.panel() && fixture.panel()->isVisible());
        QTest::keyClicks(fixture.field(), QStringLiteral("first"));
        // A press while the panel is already open clears what was typed, so only "second" reaches
        // the saved list.
        fixture.hotKey->press();
        QVERIFY(fixture.panel()->isVisible());
        QCOMPARE(fixture.field()->text(), QString());
        QTest::keyClicks(fixture.field(), QStringLiteral("second"));
        QTest::keyClick(fixture.field(), Qt::Key_Enter); // the keypad's Enter saves too
        QCOMPARE(fixture.saved, QStringList { QStringLiteral("second") });
    }

    void panelFloatsAndKeepsItsSize()
    {
        Fixture fixture;
        fixture.note.show();
        QuickNotePanel* panel = fixture.panel();
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // A panel of its own: no title bar or window buttons, no task bar entry.
        QVERIFY(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(panel->windowType(), Qt::Tool);
        // The panel must take focus when shown, so keys typed right after the hot key reach the
        // field.
        QVERIFY(!panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(panel->size(), QSize(460, 56));
        // Without this attribute a closed panel would be destroyed, which would break the reuse
        // checked after closing.
        QVERIFY(!panel->testAttribute(Qt::WA_DeleteOnClose));
    }

    void registration_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("free") << false;
        QTest::newRow("taken by another application") << true;
    }

    void registration()
    {
        QFETCH(bool, taken);
        Fixture fixture;
        fixture.hotKey->taken = taken;
        // Reported as registered before any attempt, so the status changes only when a claim
        // actually fails.
        QVERIFY(fixture.note.isRegistered()); // until a claim fails
        QSignalSpy changed(&fixture.note, &QuickNote::isRegisteredChanged);
        fixture.note.registerHotKey();
        QCOMPARE(fixture.note.isRegistered(), !taken);
        // The signal fires only on a change: a free key leaves the value true, so nothing is
        // emitted.
        QCOMPARE(changed.count(), taken ? 1 : 0);
        fixture.note.registerHotKey();
        // A taken key is tried again on each call (two attempts), while one success is not
        // repeated (one attempt).
        QCOMPARE(fixture.hotKey->attempts, taken ? 2 : 1); // a success is not claimed again
        // The panel opens from the tray's button whatever became of the key.
        fixture.note.show();
        QVERIFY(fixture.panel()->isVisible());
    }

    void pressesBeforeRegistrationOpenNothing()
    {
        Fixture fixture;
        fixture.hotKey->press();
        // With no registration the press is ignored, so no panel is ever created and panel() stays
        // null.
        QVERIFY(!fixture.panel());
    }
};

TALLYDAY_TEST(QuickNoteTest)
#include "QuickNoteTest.moc"
