/*
 * Checks, for each row, that FileChangeSource::events turns one changed path into a single file
 * event and looks up the project once, for the expected folder.
 */
#include "TestRegistry.h"

#include "capture/FileChangeSource.h"

#include <QtTest>

// Each changed path becomes one file event at the given instant, titled by the file's name and
// hinted with the project of the folder that holds it.
class FileChangeSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder"); // the folder whose project is asked for
        QTest::newRow("file in a project") << "/home/me/dev/app/src/main.cpp"
                                           << "main.cpp"
                                           << "/home/me/dev/app/src";
        // Even with a trailing slash, the last named part ("build") becomes the title, and the
        // folder asked for is the one above it.
        QTest::newRow("trailing slash") << "/home/me/dev/app/build/"
                                        << "build"
                                        << "/home/me/dev/app";
        // A file at the root is asked about "/" itself, not an empty folder.
        QTest::newRow("top-level file") << "/notes.md"
                                        << "notes.md"
                                        << "/";
        QTest::newRow("Hangul name") << "/home/me/문서/회의록.md"
                                     << "회의록.md"
                                     << "/home/me/문서";
    }

    void events()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        const QDateTime now(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());
        QStringList asked;
        // The callback records each folder it is asked about and gives the same project for all of
        // them, so the test can check both the call count and the folder.
        const auto events = FileChangeSource::events({ path }, now, [&asked](const QString& folder) {
            asked.append(folder);
            return QStringLiteral("project");
        });
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].kind, ActivityEvent::Kind::file);
        // A file change has no duration: start and end are both the instant passed in.
        QCOMPARE(events[0].start, now);
        QCOMPARE(events[0].end, now);
        QTEST(events[0].title.value_or(QString()), "title");
        QCOMPARE(events[0].projectHint, std::optional<QString>(QStringLiteral("project")));
        QCOMPARE(asked, QStringList { folder });
    }
};

TALLYDAY_TEST(FileChangeSourceTest)
#include "FileChangeSourceTest.moc"
