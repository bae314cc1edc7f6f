/*
 * Tests DesktopEntry, which writes a desktop entry for the program and makes it the default
 * handler of its URL schemes in mimeapps.list. initTestCase points XDG_DATA_HOME and
 * XDG_CONFIG_HOME into a temporary home for every test, after saving the old values, and
 * cleanupTestCase puts them back, so the tests write only under that home. The pure text functions
 * are checked with data tables: merging defaults into mimeapps text and quoting the Exec line. The
 * remaining tests install into the temporary home and read the files back, asking xdg-mime as a
 * cross-check when it is present. The last test builds a fresh root for each row and resets the
 * variables with a scope guard.
 */
#include "TestRegistry.h"

#include "WithoutFileOverride.h"
#include "platform/DesktopEntry.h"
#include "platform/Installation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class DesktopEntryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The values of the three XDG variables before the test case started, keyed by name.
    // cleanupTestCase reads them, and so does the scope guard in
    // registersThroughTheInstalledEntry, which reads XDG_DATA_DIRS.
    QHash<QByteArray, QByteArray> m_saved;

private Q_SLOTS:
    void initTestCase()
    {
        // XDG_DATA_DIRS is saved too, though it is not changed here, because
        // registersThroughTheInstalledEntry overwrites it and restores it from this copy.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS" })
            m_saved.insert(name, qgetenv(name));
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" }) {
            // Each variable gets a subfolder of the temporary home named after it, e.g.
            // XDG_DATA_HOME becomes <home>/XDG_DATA_HOME. The folders are not created here.
            qputenv(name, m_home.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    void cleanupTestCase()
    {
        // Writes back all three saved values, including XDG_DATA_DIRS.
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }

    void setsDefaultsAndKeepsTheRest_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The line withDefaults should produce for the scheme: key, equals sign, entry file name,
        // trailing semicolon.
        const QString ours = "x-scheme-handler/tallyday=app.tallyday.Tallyday.desktop;\n";
        // With empty input, the Default Applications group is created holding only this line.
        QTest::newRow("no file") << ""
                                 << "[Default Applications]\n" + ours;
        QTest::newRow("group with others") << "[Default Applications]\ntext/html=firefox.desktop;\n"
                                           << "[Default Applications]\ntext/html=firefox.desktop;\n" + ours;
        // An existing line for the scheme is replaced where it stood, so the new line stays ahead
        // of text/plain instead of moving to the end of the group.
        QTest::newRow("another handler replaced")
            << "[Default Applications]\nx-scheme-handler/tallyday=old.desktop;\ntext/plain=gedit.desktop;\n"
            << "[Default Applications]\n" + ours + "text/plain=gedit.desktop;\n";
        // Only the Default Applications group is edited: the same key under Added Associations is
        // kept. The new line goes after the group's last entry, before the blank line that
        // separates the group from the next one.
        QTest::newRow("other groups untouched")
            << "[Added Associations]\nx-scheme-handler/tallyday=old.desktop;\n\n[Default "
               "Applications]\na/b=c.desktop;\n\n"
               "[Removed Associations]\nx/y=z.desktop;\n"
            << "[Added Associations]\nx-scheme-handler/tallyday=old.desktop;\n\n[Default "
               "Applications]\na/b=c.desktop;\n"
                + ours + "\n[Removed Associations]\nx/y=z.desktop;\n";
        // Without the group, the group and the line are appended after the existing content.
        QTest::newRow("group missing") << "[Added Associations]\na/b=c.desktop;\n"
                                       << "[Added Associations]\na/b=c.desktop;\n[Default Applications]\n" + ours;
    }
    void setsDefaultsAndKeepsTheRest()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Takes the whole file text, the entry's file name and the MIME types to point at it, and
        // returns the new text.
        QCOMPARE(DesktopEntry::withDefaults(before, "app.tallyday.Tallyday.desktop", { "x-scheme-handler/tallyday" }),
            after);
    }

    void quotesTheProgramPath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // A plain path is written as it is, followed by the %u placeholder for the URL. Quotes
        // appear only in rows whose path has a space, a shell character, a backslash or a newline,
        // while % is doubled in every row.
        QTest::newRow("plain") << "/usr/bin/tallyday"
                               << "/usr/bin/tallyday %u";
        QTest::newRow("percent") << "/opt/100%/tallyday"
                                 << "/opt/100%%/tallyday %u";
        QTest::newRow("space") << "/home/a b/tallyday"
                               << "\"/home/a b/tallyday\" %u";
        QTest::newRow("shell characters") << "/x/$y`z\"/t"
                                          << "\"/x/\\\\$y\\\\`z\\\\\"/t\" %u";
        // One backslash in the path comes out as four in the Exec value. The quoting rule doubles
        // it and the string-level escaping doubles it again, the same doubling that gives the two
        // backslashes before $, ` and the inner quote above.
        QTest::newRow("backslash and percent") << "/x\\y%z"
                                               << "\"/x\\\\\\\\y%%z\" %u";
        // A newline would end the Exec line and start a line of its own in the entry.
        QTest::newRow("newline") << "/x/a\nb/tallyday"
                                 << "\"/x/a\\nb/tallyday\" %u";
        // The newline is written as the two characters backslash and n, so the text after it stays
        // inside the quoted Exec value instead of becoming a key such as Terminal=true.
        QTest::newRow("newline with shell characters") << "/x/$a\nTerminal=true"
                                                       << "\"/x/\\\\$a\\nTerminal=true\" %u";
    }
    void quotesTheProgramPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(DesktopEntry::execLine(program), exec);
    }

    void installRegistersTheSchemes()
    {
        // The second scheme contains dots and a dash; the checks below expect it to pass through
        // unchanged into MimeType.
        const QStringList schemes { "tallyday", "com.googleusercontent.apps.123-abc" };
        QString error;
        // install writes into the temporary data home and leaves a message in error on failure,
        // which QVERIFY2 prints.
        QVERIFY2(DesktopEntry::install("/opt/Tally Day/tallyday", schemes, &error), qPrintable(error));
        // path() follows XDG_DATA_HOME, so it must lie under the temporary home set up in
        // initTestCase.
        QVERIFY(DesktopEntry::path().startsWith(m_home.path()));
        QFile entry(DesktopEntry::path());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The program path contains a space, so Exec holds it in quotes with %u after it.
        QVERIFY(text.contains("Exec=\"/opt/Tally Day/tallyday\" %u\n"));
        // MimeType holds one x-scheme-handler/ entry per scheme, in the given order, each ended by
        // a semicolon.
        QVERIFY(
            text.contains("MimeType=x-scheme-handler/tallyday;x-scheme-handler/com.googleusercontent.apps.123-abc;\n"));
        // Installing again changes nothing.
        QVERIFY(DesktopEntry::install("/opt/Tally Day/tallyday", schemes, &error));

        // The desktop's own tool agrees about who handles the schemes.
        const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
        // Without xdg-mime the test is skipped, but only after the file checks above have passed.
        if (xdgMime.isEmpty())
            QSKIP("xdg-mime is not installed");
        for (const QString& scheme : schemes) {
            QProcess query;
            // QProcess passes this process's environment on, so xdg-mime sees the temporary XDG
            // folders and reads the mimeapps.list that install wrote.
            query.start(xdgMime, { "query", "default", "x-scheme-handler/" + scheme });
            // Waits up to ten seconds for each query to finish.
            QVERIFY(query.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), DesktopEntry::fileName());
        }
    }

    // A mimeapps.list that cannot be read is left exactly as it is, and the registration says why,
    // whether it writes an entry of its own or goes through the installed one.
    void anUnreadableMimeappsListIsLeftAlone_data()
    {
        // Chooses the registration route: install writes an entry of its own, and useInstalled
        // points at an entry under /usr/share/applications.
        QTest::addColumn<bool>("throughInstalled");
        QTest::newRow("own entry") << false;
        QTest::newRow("installed entry") << true;
    }
    void anUnreadableMimeappsListIsLeftAlone()
    {
        QFETCH(bool, throughInstalled);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(QDir().mkpath(config));
        const QString mimeapps = QDir(config).filePath(QStringLiteral("mimeapps.list"));
        const QByteArray own = "[Default Applications]\ntext/html=firefox.desktop;\n";
        {
            QFile file(mimeapps);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(own);
        }
        // With only the owner's write permission left, the file is unreadable but still writable.
        // A registration that rewrote the file without reading it would therefore succeed and lose
        // the existing line.
        QVERIFY(QFile::setPermissions(mimeapps, QFileDevice::WriteOwner));
        QString error;
        bool installed = false;
        {
            // Alive only for the registration call inside this block.
            const WithoutFileOverride unprivileged; // root would read the file all the same
            const QString installedEntry = "/usr/share/applications/" + DesktopEntry::fileName();
            if (throughInstalled)
                installed = DesktopEntry::useInstalled(installedEntry, { "tallyday" }, &error);
            else
                installed = DesktopEntry::install("/usr/bin/tallyday", { "tallyday" }, &error);
        }
        // Read permission comes back before any check that can end the test, so the file can be
        // read and removed afterwards.
        QVERIFY(QFile::setPermissions(mimeapps, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Either route must report failure, and the message must name the file it could not read.
        QVERIFY(!installed);
        QVERIFY2(error.contains(mimeapps), qPrintable(error));
        QFile file(mimeapps);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content must be byte for byte what was written, so nothing was rewritten.
        QCOMPARE(file.readAll(), own);
        QFile::remove(mimeapps);
    }

    // Run from an installed prefix the program is the handler through its installed entry; a build
    // folder, or an entry that lacks a scheme of this build, writes an entry of its own as before.
    void registersThroughTheInstalledEntry_data()
    {
        // The program goes in the prefix's bin folder when withEntry is set; otherwise it sits
        // directly in the prefix, as in a build folder.
        QTest::addColumn<QString>("prefix"); // relative to a fresh root; "data-home" is the prefix of $XDG_DATA_HOME
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<QString>("mimeTypes");
        QTest::addColumn<bool>("staleOwnEntry"); // an earlier build-folder run wrote one
        QTest::addColumn<bool>("throughInstalled");
        // Both schemes of this build, in the MimeType form an installed entry needs to serve them
        // all.
        const QString both = "x-scheme-handler/tallyday;x-scheme-handler/com.googleusercontent.apps.123-abc;";
        QTest::newRow("installed") << "usr" << true << both << false << true;
        QTest::newRow("installed over an earlier build-folder run") << "usr" << true << both << true << true;
        QTest::newRow("installed into the user's data folder") << "data-home" << true << both << false << true;
        // An installed entry whose MimeType lacks one of the schemes cannot serve them all, so an
        // entry of the program's own is written instead.
        QTest::newRow("installed entry lacks a scheme")
            << "usr" << true << "x-scheme-handler/tallyday;" << true << false;
        QTest::newRow("build folder") << "build" << false << both << true << false;
    }
    void registersThroughTheInstalledEntry()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, withEntry);
        QFETCH(QString, mimeTypes);
        QFETCH(bool, staleOwnEntry);
        QFETCH(bool, throughInstalled);
        QTemporaryDir root;
        const QString prefixPath = root.filePath(prefix);
        const QString share = prefixPath + "/" + Installation::dataDir();
        // For data-home the prefix's share folder is XDG_DATA_HOME itself, so the installed entry
        // sits where path() finds it. That is why the own entry is expected to exist only in that
        // row. Other rows use a separate data home under root.
        const QString dataHome = prefix == "data-home" ? share : root.filePath("home/.local/share");
        const QString config = root.filePath("home/.config");
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // The prefix's share folder comes first in XDG_DATA_DIRS, with /usr/share after it, so the
        // installed entry lies in a folder the desktop searches.
        qputenv("XDG_DATA_DIRS", (share + ":/usr/share").toUtf8());
        // Runs on every exit from the test, a failed QVERIFY included. It puts back the test
        // case's temporary home and the saved XDG_DATA_DIRS, so the next row and test start as
        // initTestCase left things.
        auto restore = qScopeGuard([this] {
            for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
                qputenv(name, m_home.filePath(QString::fromLatin1(name)).toUtf8());
            qputenv("XDG_DATA_DIRS", m_saved.value("XDG_DATA_DIRS"));
        });

        // With an entry, the program sits in the prefix's bin folder where an install would put
        // it; without one, it sits at the top of the prefix.
        const QString program
            = withEntry ? prefixPath + "/" + Installation::binDir() + "/tallyday" : prefixPath + "/tallyday";
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        const QString installed = share + "/applications/" + DesktopEntry::fileName();
        // A minimal installed entry with the row's MimeType. It is compared byte for byte later to
        // show the registration left it unchanged.
        const QByteArray installedText = "[Desktop Entry]\nType=Application\nName=Tallyday\nExec=tallyday %u\nMimeType="
            + mimeTypes.toUtf8() + "\n";
        if (withEntry) {
            QVERIFY(QDir().mkpath(QFileInfo(installed).absolutePath()));
            QFile file(installed);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(installedText);
        }
        // The old entry points at another build path with one scheme. registerHandler must remove
        // it when the installed entry takes over, and rewrite it with the current Exec line
        // otherwise.
        if (staleOwnEntry) {
            QVERIFY(QDir().mkpath(QFileInfo(DesktopEntry::path()).absolutePath()));
            QFile file(DesktopEntry::path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(DesktopEntry::text("/old/build/tallyday", { "tallyday" }).toUtf8());
        }

        const QStringList schemes { "tallyday", "com.googleusercontent.apps.123-abc" };
        QString error;
        // registerHandler chooses between the installed entry and an own entry; the row's
        // throughInstalled column says which it should choose.
        QVERIFY2(DesktopEntry::registerHandler(program, schemes, &error), qPrintable(error));

        QFile own(DesktopEntry::path());
        if (throughInstalled) {
            // No second entry: the user's applications folder holds the installed one or none.
            QCOMPARE(own.exists(), prefix == "data-home");
            QFile file(installed);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), installedText);
        } else {
            // The own entry must run this program, quoted as execLine quotes it.
            QVERIFY(own.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(own.readAll()).contains("Exec=" + DesktopEntry::execLine(program) + "\n"));
        }
        // Whichever entry was chosen, mimeapps.list names DesktopEntry::fileName() as the default
        // for every scheme, since both entries share that file name.
        QFile mimeapps(config + "/mimeapps.list");
        QVERIFY(mimeapps.open(QIODevice::ReadOnly));
        const QString defaults = QString::fromUtf8(mimeapps.readAll());
        for (const QString& scheme : schemes)
            QVERIFY2(defaults.contains("x-scheme-handler/" + scheme + "=" + DesktopEntry::fileName() + ";"),
                qPrintable(defaults));
    }
};

TALLYDAY_TEST(DesktopEntryTest)
#include "DesktopEntryTest.moc"
