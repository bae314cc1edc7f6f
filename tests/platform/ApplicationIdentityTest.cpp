/*
 * Checks how a window's instance, class and optional desktop id become an application identity,
 * using a DesktopEntryIndex built over a temporary user folder and system folder. initTestCase
 * writes the desktop entries and an icon once. Each test then builds its own index over those
 * files, so no index state passes from one test to the next. The resolve rows cover applications
 * with known identifiers, lookup by desktop id, class or StartupWMClass, hidden entries, and the
 * shell windows that yield no identity. Other tests cover locale fallback and icons, and how an
 * index notices entries being added or removed, either through an injected clock or by following
 * folder changes.
 */
#include "TestRegistry.h"

#include "platform/ApplicationIdentity.h"
#include "ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Two application folders as a desktop has them: the user's own (first, wins) and the system's.
class ApplicationIdentityTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Set in initTestCase. m_user is listed before m_system in every index built here, so when
    // both folders hold the same file name, the user's entry is the one that counts.
    QString m_user, m_system, m_iconPath;

    // Parent folders are created first, so a relative path such as kde/okular.desktop lands in a
    // sub-folder. A failing QVERIFY returns only from this helper, but the calling test is still
    // marked failed.
    void write(const QString& folder, const QString& relative, const QByteArray& content)
    {
        const QString path = folder + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // With locale ko_KR.UTF-8, the expected names are the Name[ko] values, reached through the
    // region-to-language fallback checked in nameFallsBackFromRegionToLanguageToPlain.
    DesktopEntryIndex index() const { return DesktopEntryIndex({ m_user, m_system }, QStringLiteral("ko_KR.UTF-8")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_user = m_root.filePath(QStringLiteral("user"));
        m_system = m_root.filePath(QStringLiteral("system"));
        // A real 16x16 red PNG lets iconComesFromTheDesktopEntry check a pixel colour and so prove
        // that the file named by Icon= was loaded.
        m_iconPath = m_root.filePath(QStringLiteral("files.png"));
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_iconPath));

        // Icon= holds the PNG's absolute path. The [Desktop Action] group that follows also has a
        // Name, and the de_DE row below shows that Name does not replace the entry's own.
        write(m_system, QStringLiteral("org.gnome.Nautilus.desktop"),
            "[Desktop Entry]\nType=Application\nName=Files\nName[ko]=파일\nIcon=" + m_iconPath.toUtf8()
                + "\n\n[Desktop Action new-window]\nName=New Window\n");
        // The same file name appears in both folders. Matched by StartupWMClass MyAppWindow, the
        // user copy, named Mine, must shadow this system copy, named My App.
        write(m_system, QStringLiteral("myapp.desktop"),
            "[Desktop Entry]\nType=Application\nName=My App\nStartupWMClass=MyAppWindow\n");
        write(m_user, QStringLiteral("myapp.desktop"),
            "[Desktop Entry]\nType=Application\nName=Mine\nStartupWMClass=MyAppWindow\n");
        // Because the file sits under kde/, its id becomes kde-okular, with the folder and file
        // name joined by a dash.
        write(m_system, QStringLiteral("kde/okular.desktop"),
            "[Desktop Entry]\nType=Application\nName=Okular\nStartupWMClass=okular\n");
        write(m_system, QStringLiteral("gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\n");
        // Hidden=true in the user copy removes gone.desktop altogether, including the system copy.
        // The hidden-entry row therefore falls back to the class.
        write(m_user, QStringLiteral("gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        // The class Code matches this StartupWMClass, yet the first resolve row expects the known
        // identifier and the name Code. This shows the known-application rules are applied before
        // entries are searched.
        write(m_system, QStringLiteral("code.desktop"),
            "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nStartupWMClass=Code\n");
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("desktopId"); // empty: the window names none
        QTest::addColumn<QString>("bundleID"); // empty: no sample
        // Expected display name, compared only when bundleID is not empty.
        QTest::addColumn<QString>("name");

        // Applications the recording and title rules know keep the identifiers those rules use.
        QTest::newRow("vs code") << "code"
                                 << "Code"
                                 << ""
                                 << "com.microsoft.VSCode"
                                 << "Code";
        QTest::newRow("firefox esr") << "Navigator"
                                     << "firefox-esr"
                                     << ""
                                     << "org.mozilla.firefox"
                                     << "Firefox";
        QTest::newRow("chrome") << "google-chrome"
                                << "Google-chrome"
                                << ""
                                << "com.google.Chrome"
                                << "Google Chrome";
        QTest::newRow("slack") << "slack"
                               << "Slack"
                               << ""
                               << "com.tinyspeck.slackmacgap"
                               << "Slack";
        // A desktop id with no matching entry still ends in the known identifier, because the
        // instance and class are recognised.
        QTest::newRow("flatpak slack by desktop id") << "slack"
                                                     << "Slack"
                                                     << "com.slack.Slack"
                                                     << "com.tinyspeck.slackmacgap"
                                                     << "Slack";
        QTest::newRow("keepassxc") << "keepassxc"
                                   << "KeePassXC"
                                   << ""
                                   << "org.keepassxc.KeePassXC"
                                   << "KeePassXC";
        // Other applications: their desktop entry's id and localized name.
        QTest::newRow("gtk application id") << "org.gnome.Nautilus"
                                            << "Org.gnome.Nautilus"
                                            << "org.gnome.Nautilus"
                                            << "org.gnome.Nautilus"
                                            << "파일";
        // No file is named nautilus, so the match must come from the class Nautilus being the last
        // dot-separated part of org.gnome.Nautilus.
        QTest::newRow("class is the id's last part") << "nautilus"
                                                     << "Nautilus"
                                                     << ""
                                                     << "org.gnome.Nautilus"
                                                     << "파일";
        QTest::newRow("startup class, user folder wins") << "myapp"
                                                         << "MyAppWindow"
                                                         << ""
                                                         << "myapp"
                                                         << "Mine";
        QTest::newRow("entry in a sub-folder") << "okular"
                                               << "okular"
                                               << ""
                                               << "kde-okular"
                                               << "Okular";
        // The class Foo matches nothing on its own, so the result can only come from the desktop
        // id.
        QTest::newRow("desktop id beats class") << "foo"
                                                << "Foo"
                                                << "org.gnome.Nautilus"
                                                << "org.gnome.Nautilus"
                                                << "파일";
        QTest::newRow("hidden entry is no entry") << "gone"
                                                  << "Gone"
                                                  << ""
                                                  << "Gone"
                                                  << "Gone";
        // With no entry and no known rule, both the identifier and the name take the class exactly
        // as given (Xmessage), not the instance.
        QTest::newRow("no entry: the class") << "xmessage"
                                             << "Xmessage"
                                             << ""
                                             << "Xmessage"
                                             << "Xmessage";
        // With an empty class, the instance takes the class's place for both fields.
        QTest::newRow("only an instance") << "tool"
                                          << ""
                                          << ""
                                          << "tool"
                                          << "tool";
        // The desktop's own shell gives no sample.
        QTest::newRow("desktop background") << "desktop_window"
                                            << "Nautilus"
                                            << ""
                                            << ""
                                            << "";
        // An empty bundleID in these rows means resolve must return nothing. The desktop
        // background row shows this holds even when its class, Nautilus, would otherwise find the
        // Files entry.
        QTest::newRow("panel") << "xfce4-panel"
                               << "Xfce4-panel"
                               << ""
                               << ""
                               << "";
        QTest::newRow("lock screen") << "xscreensaver"
                                     << "XScreenSaver"
                                     << ""
                                     << ""
                                     << "";
        // Empty instance and class give no identity, rather than an empty one.
        QTest::newRow("no class at all") << ""
                                         << ""
                                         << ""
                                         << ""
                                         << "";
    }

    // Rows with an empty bundleID assert only that no identity comes back. Every other row
    // compares both bundleID and name.
    void resolve()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, desktopId);
        QFETCH(QString, bundleID);
        QFETCH(QString, name);
        const auto entries = index();
        // An empty desktopId column is passed as std::nullopt, not as an empty string, so those
        // rows take the path where the window names no desktop id.
        const auto application = ApplicationIdentity::resolve(
            instance, windowClass, desktopId.isEmpty() ? std::nullopt : std::optional(desktopId), entries);
        if (bundleID.isEmpty()) {
            QVERIFY(!application);
            return;
        }
        QVERIFY(application);
        QCOMPARE(application->bundleID, bundleID);
        QCOMPARE(application->name, name);
    }

    // ko_KR.UTF-8 and ko both reach Name[ko]. de_DE finds no German name, so it falls back to the
    // plain Name, Files.
    void nameFallsBackFromRegionToLanguageToPlain_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("ko_KR") << "ko_KR.UTF-8"
                               << "파일";
        QTest::newRow("ko") << "ko"
                            << "파일";
        QTest::newRow("de_DE") << "de_DE"
                               << "Files";
    }

    void nameFallsBackFromRegionToLanguageToPlain()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        const DesktopEntryIndex entries({ m_user, m_system }, language);
        // The result of byId is dereferenced directly, so the entry must exist under every locale
        // in the table.
        QCOMPARE(entries.byId(QStringLiteral("org.gnome.Nautilus"))->name, name);
    }

    // An application installed or removed while the program runs is named as a fresh start
    // would name it, by every reader of the same index.
    void indexFollowsInstalledApplications()
    {
        // The folder does not exist yet. The injected clock returns now, which starts at 0 and
        // moves only when later() is called, so rechecks depend on this test and not on wall time.
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("applications"));
        qint64 now = 0;
        const DesktopEntryIndex entries({ folder }, QStringLiteral("ko_KR.UTF-8"), [&now] { return now; });
        const auto xterm = [&] { return ApplicationIdentity::resolve("xterm", "XTerm", std::nullopt, entries); };
        // Before any entry exists, the class XTerm is the identity.
        QCOMPARE(xterm()->bundleID, QStringLiteral("XTerm"));
        // The generation is recorded here so the test can show that a recheck which found a new
        // entry raises it.
        const quint64 before = entries.generation();

        // The folders are looked at again once the last look is old enough.
        const auto later = [&now] { now += DesktopEntryIndex::recheckMs + 50; };
        // The clock moves before each change, so at the next lookup the previous look is recheckMs
        // + 50 ms old. That is past the limit, so the folders are scanned again.
        later();
        write(folder, QStringLiteral("debian-xterm.desktop"),
            "[Desktop Entry]\nType=Application\nName=XTerm\nStartupWMClass=XTerm\n");
        QCOMPARE(xterm()->bundleID, QStringLiteral("debian-xterm"));
        QVERIFY(entries.generation() > before);
        // ApplicationIdentity::entry reading the same index sees the new entry as well.
        QCOMPARE(ApplicationIdentity::entry(QStringLiteral("debian-xterm"), entries)->name, QStringLiteral("XTerm"));

        later();
        // A sub-folder created after the index was built is still scanned, and its file gets the
        // id kde-xterm-kde.
        write(folder, QStringLiteral("kde/xterm-kde.desktop"), "[Desktop Entry]\nType=Application\nName=K\n");
        QVERIFY(entries.byId(QStringLiteral("kde-xterm-kde")));
        later();
        QVERIFY(QFile::remove(folder + QStringLiteral("/debian-xterm.desktop")));
        // Once the file is removed, the identity falls back to the class again.
        QCOMPARE(xterm()->bundleID, QStringLiteral("XTerm"));
        later();
        QVERIFY(QFile::remove(folder + QStringLiteral("/kde/xterm-kde.desktop")));
        QVERIFY(!entries.byId(QStringLiteral("kde-xterm-kde")));
    }

    // Followed, the folders are looked at again only once something in them changed, also a
    // folder that did not exist yet: an application installed is named once the event loop heard
    // of it, and a resting program does not look every few seconds.
    void followedIndexLooksOnlyAfterAChange()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("applications"));
        qint64 now = 0;
        DesktopEntryIndex entries({ folder }, QStringLiteral("ko_KR.UTF-8"), [&now] { return now; });
        // Once changes are followed, the clock alone no longer triggers a look; only a change
        // reported for the folder does.
        entries.followChanges();
        const auto xterm = [&] { return ApplicationIdentity::resolve("xterm", "XTerm", std::nullopt, entries); };
        QCOMPARE(xterm()->bundleID, QStringLiteral("XTerm"));

        // Past the moment after which an unfollowed index would look again.
        now += DesktopEntryIndex::recheckMs + 50;
        write(folder, QStringLiteral("debian-xterm.desktop"),
            "[Desktop Entry]\nType=Application\nName=XTerm\nStartupWMClass=XTerm\n");
        QCOMPARE(xterm()->bundleID, QStringLiteral("XTerm")); // not heard of yet, so not looked at
        // QTRY_COMPARE runs the event loop until the change notice has been handled, or until its
        // timeout.
        QTRY_COMPARE(xterm()->bundleID, QStringLiteral("debian-xterm"));

        // The clock moves on again, as in the first half, so the removal must still arrive through
        // the event loop.
        now += DesktopEntryIndex::recheckMs + 50;
        QVERIFY(QFile::remove(folder + QStringLiteral("/debian-xterm.desktop")));
        QTRY_COMPARE(xterm()->bundleID, QStringLiteral("XTerm"));
    }

    void iconComesFromTheDesktopEntry()
    {
        const auto entries = index();
        // For a bundleID with no entry, an empty icon name is passed to applicationIcon.
        const auto iconOf = [&entries](const QString& bundleID) {
            const auto entry = ApplicationIdentity::entry(bundleID, entries);
            return Symbols::applicationIcon(entry ? entry->icon : QString());
        };
        const QIcon icon = iconOf(QStringLiteral("org.gnome.Nautilus"));
        QVERIFY(!icon.isNull());
        // A red centre pixel proves the icon came from the PNG written in initTestCase.
        QCOMPARE(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        // An application without an entry still gets an icon to show.
        QVERIFY(!iconOf(QStringLiteral("Xmessage")).isNull());
    }
};

TALLYDAY_TEST(ApplicationIdentityTest)
#include "ApplicationIdentityTest.moc"
