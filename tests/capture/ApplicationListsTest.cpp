#include "TestRegistry.h"

#include "capture/RecordingPolicy.h"
#include "core/AppTables.h"
#include "platform/ApplicationIdentity.h"

#include <QtTest>

namespace {

struct PolicyList {
    const char* name;
    QSet<QString> ids;
};

QList<PolicyList> policyLists()
{
    const RecordingPolicy policy;
    return {
        { "excluded", policy.excludedApps },
        { "name only", policy.appNameOnlyApps },
        { "system", policy.systemApps },
    };
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Every spelling the desktop may use for an application of the table: its identifier and its keys,
// as they are and with the first letter capitalised (WM_CLASS classes usually are).
QStringList spellings(const ApplicationIdentity::Known& known)
{
    QStringList result { known.bundleID };
    for (const QString& key : known.keys) {
        result << key;
        result << key.left(1).toUpper() + key.mid(1);
    }
    return result;
}

// What the front-window layer records for a window seen under `spelling` in each of the ways a
// window can name its application; none when such a window gives no sample.
QList<std::optional<QString>> recordedAs(const QString& spelling, const DesktopEntryIndex& index)
{
    QList<std::optional<QString>> result;
    const std::optional<ApplicationIdentity::Application> ways[] = {
        ApplicationIdentity::resolve({}, spelling, std::nullopt, index),
        ApplicationIdentity::resolve(spelling.toLower(), spelling, std::nullopt, index),
        ApplicationIdentity::resolve(spelling, {}, std::nullopt, index),
        ApplicationIdentity::resolve({}, {}, spelling, index),
    };
    for (const auto& application : ways)
        result.append(application ? std::optional(application->bundleID) : std::nullopt);
    return result;
}

} // namespace

// The identity table of the front-window layer against the recording lists: whatever spelling the
// desktop uses for an application that a list names, the recorder must see the list's own entry.
class ApplicationListsTest : public QObject {
    Q_OBJECT

    const DesktopEntryIndex m_noEntries { QStringList {} };

private Q_SLOTS:
    // Each application of the table is recorded under its identifier, and a list that names it in
    // any spelling names it by that identifier.
    void identityTableMatchesTheLists_data()
    {
        QTest::addColumn<QString>("bundleID");
        for (const auto& known : ApplicationIdentity::knownApplications())
            QTest::newRow(qPrintable(known.bundleID)) << known.bundleID;
    }

    void identityTableMatchesTheLists()
    {
        QFETCH(QString, bundleID);
        ApplicationIdentity::Known known;
        for (const auto& entry : ApplicationIdentity::knownApplications())
            if (entry.bundleID == bundleID)
                known = entry;
        for (const QString& spelling : spellings(known)) {
            for (const auto& recorded : recordedAs(spelling, m_noEntries))
                QCOMPARE(recorded, std::optional(bundleID));
            QCOMPARE(ApplicationIdentity::canonicalID(spelling), bundleID);
        }
        for (const auto& list : policyLists()) {
            bool named = false;
            for (const QString& id : list.ids)
                for (const QString& spelling : spellings(known))
                    named = named || sameText(id, spelling);
            if (named)
                QVERIFY2(list.ids.contains(bundleID), qPrintable(QStringLiteral("%1 list").arg(list.name)));
        }
    }

    // Each entry of a list is what the layer records for it (or the window gives no sample at all),
    // and no list names one application twice.
    void listEntriesAreTheRecordedSpelling()
    {
        for (const auto& list : policyLists()) {
            QSet<QString> applications;
            for (const QString& id : list.ids) {
                const QString where = QStringLiteral("%1 list: %2").arg(list.name, id);
                for (const auto& recorded : recordedAs(id, m_noEntries))
                    QVERIFY2(!recorded || list.ids.contains(*recorded),
                        qPrintable(where + QStringLiteral(" is recorded as ") + recorded.value_or(QString())));
                const QString canonical = ApplicationIdentity::canonicalID(id);
                QVERIFY2(canonical == id, qPrintable(where + QStringLiteral(" is spelled ") + canonical));
                QVERIFY2(!applications.contains(canonical.toLower()), qPrintable(where + QStringLiteral(" twice")));
                applications.insert(canonical.toLower());
            }
        }
    }

    // Windows as real desktops name them end up in the list meant for them.
    void realWindowsReachTheirList_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("list");
        QTest::newRow("thunderbird") << "Mail"
                                     << "thunderbird"
                                     << ""
                                     << "name only";
        QTest::newRow("thunderbird, older") << "Mail"
                                            << "Thunderbird"
                                            << ""
                                            << "name only";
        QTest::newRow("thunderbird flatpak") << ""
                                             << ""
                                             << "org.mozilla.Thunderbird"
                                             << "name only";
        QTest::newRow("evolution") << "evolution"
                                   << "Evolution"
                                   << ""
                                   << "name only";
        QTest::newRow("teams for linux") << "teams-for-linux"
                                         << "teams-for-linux"
                                         << ""
                                         << "name only";
        QTest::newRow("telegram") << "telegram-desktop"
                                  << "TelegramDesktop"
                                  << ""
                                  << "excluded";
        QTest::newRow("keepassxc") << "keepassxc"
                                   << "KeePassXC"
                                   << ""
                                   << "excluded";
        QTest::newRow("1password") << "1password"
                                   << "1Password"
                                   << ""
                                   << "excluded";
        QTest::newRow("seahorse") << "seahorse"
                                  << "Seahorse"
                                  << ""
                                  << "excluded";
        QTest::newRow("polkit agent") << "polkit-gnome-authentication-agent-1"
                                      << "Polkit-gnome-authentication-agent-1"
                                      << ""
                                      << "system";
        QTest::newRow("krunner") << "krunner"
                                 << "krunner"
                                 << ""
                                 << "system";
    }

    void realWindowsReachTheirList()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, desktopId);
        QFETCH(QString, list);
        const auto application = ApplicationIdentity::resolve(
            instance, windowClass, desktopId.isEmpty() ? std::nullopt : std::optional(desktopId), m_noEntries);
        QVERIFY(application);
        for (const auto& policyList : policyLists())
            QCOMPARE(policyList.ids.contains(application->bundleID), list == QLatin1String(policyList.name));
    }

    // The browsers of the table are known by their names where those stand in a window title.
    void tableBrowsersAreKnownBrowserNames_data()
    {
        QTest::addColumn<QString>("bundleID");
        for (const char* id : { "com.google.Chrome", "org.chromium.Chromium", "org.mozilla.firefox",
                 "com.microsoft.edgemac", "com.brave.Browser" })
            QTest::newRow(id) << QString::fromLatin1(id);
    }

    void tableBrowsersAreKnownBrowserNames()
    {
        QFETCH(QString, bundleID);
        for (const auto& known : ApplicationIdentity::knownApplications())
            if (known.bundleID == bundleID)
                QVERIFY2(AppTables::browserNames().contains(known.name), qPrintable(known.name));
    }

    // A policy stored with an older spelling of an application reads as the table's identifier.
    void storedSpellingsReadAsTheRecordedOne()
    {
        RecordingPolicy policy;
        policy.excludedApps = { "KeePassXC", "my.own.app" };
        policy.appNameOnlyApps = { "thunderbird", "org.mozilla.Thunderbird" };
        const RecordingPolicy read = RecordingPolicy::decode(policy.encode());
        QCOMPARE(read.excludedApps, (QSet<QString> { "org.keepassxc.KeePassXC", "my.own.app" }));
        QCOMPARE(read.appNameOnlyApps, (QSet<QString> { "org.mozilla.thunderbird" }));
    }
};

TALLYDAY_TEST(ApplicationListsTest)
#include "ApplicationListsTest.moc"
