#include "TestRegistry.h"

#include "platform/DesktopEntry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class DesktopEntryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QHash<QByteArray, QByteArray> m_saved;

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" }) {
            m_saved.insert(name, qgetenv(name));
            qputenv(name, m_home.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    void cleanupTestCase()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }

    void setsDefaultsAndKeepsTheRest_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString ours = "x-scheme-handler/tallyday=app.tallyday.Tallyday.desktop;\n";
        QTest::newRow("no file") << ""
                                 << "[Default Applications]\n" + ours;
        QTest::newRow("group with others") << "[Default Applications]\ntext/html=firefox.desktop;\n"
                                           << "[Default Applications]\ntext/html=firefox.desktop;\n" + ours;
        QTest::newRow("another handler replaced")
            << "[Default Applications]\nx-scheme-handler/tallyday=old.desktop;\ntext/plain=gedit.desktop;\n"
            << "[Default Applications]\n" + ours + "text/plain=gedit.desktop;\n";
        QTest::newRow("other groups untouched")
            << "[Added Associations]\nx-scheme-handler/tallyday=old.desktop;\n\n[Default "
               "Applications]\na/b=c.desktop;\n\n"
               "[Removed Associations]\nx/y=z.desktop;\n"
            << "[Added Associations]\nx-scheme-handler/tallyday=old.desktop;\n\n[Default "
               "Applications]\na/b=c.desktop;\n"
                + ours + "\n[Removed Associations]\nx/y=z.desktop;\n";
        QTest::newRow("group missing") << "[Added Associations]\na/b=c.desktop;\n"
                                       << "[Added Associations]\na/b=c.desktop;\n[Default Applications]\n" + ours;
    }
    void setsDefaultsAndKeepsTheRest()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(DesktopEntry::withDefaults(before, "app.tallyday.Tallyday.desktop", { "x-scheme-handler/tallyday" }),
            after);
    }

    void quotesTheProgramPath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/tallyday"
                               << "/usr/bin/tallyday %u";
        QTest::newRow("percent") << "/opt/100%/tallyday"
                                 << "/opt/100%%/tallyday %u";
        QTest::newRow("space") << "/home/a b/tallyday"
                               << "\"/home/a b/tallyday\" %u";
        QTest::newRow("shell characters") << "/x/$y`z\"/t"
                                          << "\"/x/\\\\$y\\\\`z\\\\\"/t\" %u";
        QTest::newRow("backslash and percent") << "/x\\y%z"
                                               << "\"/x\\\\\\\\y%%z\" %u";
    }
    void quotesTheProgramPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(DesktopEntry::execLine(program), exec);
    }

    void installRegistersTheSchemes()
    {
        const QStringList schemes { "tallyday", "com.googleusercontent.apps.123-abc" };
        QString error;
        QVERIFY2(DesktopEntry::install("/opt/Tally Day/tallyday", schemes, &error), qPrintable(error));
        QVERIFY(DesktopEntry::path().startsWith(m_home.path()));
        QFile entry(DesktopEntry::path());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains("Exec=\"/opt/Tally Day/tallyday\" %u\n"));
        QVERIFY(
            text.contains("MimeType=x-scheme-handler/tallyday;x-scheme-handler/com.googleusercontent.apps.123-abc;\n"));
        // Installing again changes nothing.
        QVERIFY(DesktopEntry::install("/opt/Tally Day/tallyday", schemes, &error));

        // The desktop's own tool agrees about who handles the schemes.
        const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
        if (xdgMime.isEmpty())
            QSKIP("xdg-mime is not installed");
        for (const QString& scheme : schemes) {
            QProcess query;
            query.start(xdgMime, { "query", "default", "x-scheme-handler/" + scheme });
            QVERIFY(query.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), DesktopEntry::fileName());
        }
    }
};

TALLYDAY_TEST(DesktopEntryTest)
#include "DesktopEntryTest.moc"
