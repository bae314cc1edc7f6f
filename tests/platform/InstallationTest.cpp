/*
 * Tests Installation: whether the program was installed with its desktop entry, reading values
 * from that entry's group, and whether dpkg lists the program as a file of the package. Each test
 * builds files in a temporary root with the write helper. It passes the data folders and the dpkg
 * info folder in as arguments, so the outcome depends on the layout built.
 */
#include "TestRegistry.h"

#include "platform/Installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders, then writes the text, succeeding only if every byte was written. The
// mkpath result is not checked; a missing folder shows up as a failed open.
bool write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The entry's file name, looked for in the applications subfolder of each data folder.
const QString entryName = QStringLiteral("app.tallyday.Tallyday.desktop");

} // namespace

class InstallationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Folders are relative to a fresh temporary root; "<bin>" and "<share>" stand for the install
    // rules' folders.
    void findsTheInstalledEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("entryFolder"); // where an entry exists; empty: nowhere
        QTest::addColumn<QStringList>("dataDirs");
        QTest::addColumn<bool>("installed");
        QTest::newRow("package prefix") << "usr/<bin>/tallyday"
                                        << "usr/<share>" << QStringList { "usr/local/share", "usr/<share>" } << true;
        QTest::newRow("prefix of the user's own")
            << "home/.local/<bin>/tallyday"
            << "home/.local/<share>" << QStringList { "home/.local/<share>", "usr/share" } << true;
        QTest::newRow("data folder written with a trailing slash")
            << "opt/t/<bin>/tallyday"
            << "opt/t/<share>" << QStringList { "opt/t/<share>/" } << true;
        // A program outside a bin folder is not installed, even though an entry exists in a listed
        // data folder.
        QTest::newRow("build folder") << "build/tallyday"
                                      << "<share>" << QStringList { "<share>", "build/<share>" } << false;
        QTest::newRow("no entry beside the program")
            << "opt/t/<bin>/tallyday" << QString() << QStringList { "opt/t/<share>" } << false;
        // An entry beside the program does not count when none of the data folders reaches it.
        QTest::newRow("entry the desktop does not look for") << "opt/t/<bin>/tallyday"
                                                             << "opt/t/<share>" << QStringList { "usr/share" } << false;
        // The program must be in the install rules' bin folder; another folder of the same prefix
        // does not qualify.
        QTest::newRow("another program's bin folder") << "opt/t/other/tallyday"
                                                      << "opt/t/<share>" << QStringList { "opt/t/<share>" } << false;
    }
    void findsTheInstalledEntry()
    {
        QFETCH(QString, program);
        QFETCH(QString, entryFolder);
        QFETCH(QStringList, dataDirs);
        QFETCH(bool, installed);
        QTemporaryDir root;
        // Swaps the placeholders for the install rules' folder names and makes the path absolute
        // under root.
        const auto place = [&](QString path) {
            path.replace(QStringLiteral("<bin>"), Installation::binDir());
            path.replace(QStringLiteral("<share>"), Installation::dataDir());
            return root.filePath(path);
        };
        QVERIFY(write(place(program), "#!/bin/sh\n"));
        QString entry;
        if (!entryFolder.isEmpty()) {
            entry = place(entryFolder) + QStringLiteral("/applications/") + entryName;
            QVERIFY(write(entry, "[Desktop Entry]\nType=Application\nName=Tallyday\nExec=tallyday %u\n"));
        }
        QStringList dirs;
        for (const QString& dir : dataDirs)
            dirs.append(place(dir));
        // desktopEntry's path is compared with the expected one after cleaning, and the
        // trailing-slash row expects it the same. A program that is not installed gives an empty
        // string.
        QCOMPARE(Installation::desktopEntry(place(program), dirs), installed ? QDir::cleanPath(entry) : QString());
    }

    void readsTheEntryGroupOnly()
    {
        QTemporaryDir root;
        const QString entry = root.filePath(entryName);
        // Only keys of the Desktop Entry group count; the commented line before it and the Action
        // group after it must not be read.
        QVERIFY(write(entry,
            "# MimeType=x-scheme-handler/commented;\n"
            "[Desktop Entry]\n"
            "Exec=tallyday %u\n"
            "MimeType=text/plain;x-scheme-handler/Tallyday; x-scheme-handler/com.googleusercontent.apps.1-a;\n"
            "[Desktop Action quit]\n"
            "Exec=tallyday -quit\n"
            "MimeType=x-scheme-handler/other;\n"));
        QCOMPARE(Installation::entryValue(entry, QStringLiteral("Exec")), QStringLiteral("tallyday %u"));
        // Only x-scheme-handler/ types count, text/plain is dropped, the space after a semicolon
        // is ignored, and Tallyday comes back in lower case.
        QCOMPARE(Installation::entrySchemes(entry),
            (QStringList { QStringLiteral("tallyday"), QStringLiteral("com.googleusercontent.apps.1-a") }));
        // A file that does not exist yields an empty value.
        QCOMPARE(Installation::entryValue(root.filePath(QStringLiteral("missing.desktop")), QStringLiteral("Exec")),
            QString());
    }

    void knowsWhatThePackageManagerInstalled_data()
    {
        QTest::addColumn<QByteArray>("list"); // dpkg's list of the package's files; empty: not installed
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("packaged");
        const QByteArray files
            = "/.\n/usr\n/usr/bin\n/usr/bin/tallyday\n/usr/share/applications/" + entryName.toUtf8() + "\n";
        QTest::newRow("listed") << files << "/usr/bin/tallyday" << true;
        QTest::newRow("another program") << files << "/usr/local/bin/tallyday" << false;
        // A listed path that merely begins with the program's path does not count; the whole path
        // has to match.
        QTest::newRow("a longer name") << QByteArray("/usr/bin/tallyday-helper\n") << "/usr/bin/tallyday" << false;
        // No tallyday.list is written, as when the package is not installed.
        QTest::newRow("package not installed") << QByteArray() << "/usr/bin/tallyday" << false;
    }
    void knowsWhatThePackageManagerInstalled()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, program);
        QFETCH(bool, packaged);
        QTemporaryDir info;
        if (!list.isEmpty())
            QVERIFY(write(info.filePath(QStringLiteral("tallyday.list")), list));
        // isPackaged reads the list from the temporary info folder it is given.
        QCOMPARE(Installation::isPackaged(program, info.path()), packaged);
    }
};

TALLYDAY_TEST(InstallationTest)
#include "InstallationTest.moc"
