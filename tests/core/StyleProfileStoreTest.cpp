/*
 * Tests StyleProfileStore, which keeps the current style profile as a compact JSON object under
 * the "styleProfile" settings key and the registered profiles as a JSON array under
 * "styleProfiles". Each test gets a fresh INI file from init(). store() builds a new store over
 * the same QSettings on every call, so every check reads through the settings alone. rawList
 * decodes the stored array directly, so it shows what was written, unlike registered(), which also
 * appends an unlisted current profile. Data rows cover unreadable stored values, the static
 * registering merge and profile naming.
 */
#include "TestRegistry.h"

#include "core/Json.h"
#include "core/StyleProfileStore.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Profiles = QList<StyleProfile>;
using Maybe = std::optional<StyleProfile>;

// Builds a one-section profile with the "- " bullet. The status defaults to done, so A, B and C
// differ in title, header and status and never compare equal.
StyleProfile profile(const QString& titleTemplate, const QString& header, ItemStatus status = ItemStatus::done)
{
    return { titleTemplate, { { header, status } }, QStringLiteral("- ") };
}

const StyleProfile A = profile("{year}.{month} {week}주차 A", "1. 금주 실적");
const StyleProfile B = profile("B {week}", "□ 진행", ItemStatus::inProgress);
const StyleProfile C = profile("C", "※ 이슈", ItemStatus::issue);

} // namespace

// Lets QTest::addColumn and QFETCH carry optional profiles and plain profiles as row data.
Q_DECLARE_METATYPE(Maybe)
Q_DECLARE_METATYPE(StyleProfile)

class StyleProfileStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so init() can replace it with a settings object over a new file for each
    // test.
    std::unique_ptr<QSettings> m_settings;
    // Numbers the files: the first test writes settings-1.ini, the next settings-2.ini, and so on.
    int m_files = 0;

    // Ownership stays with m_settings; the store only receives the raw pointer.
    StyleProfileStore store() { return StyleProfileStore(m_settings.get()); }

    Profiles rawList()
    {
        Profiles list;
        // Any unreadable array yields no entries here, because parseArray's result is iterated
        // as-is.
        for (const auto& value : Json::parseArray(m_settings->value("styleProfiles").toByteArray()))
            list.append(StyleProfile::fromJson(value.toObject()));
        return list;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // A fresh file per test: a QSettings being replaced writes its values back when it goes.
        m_settings = std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files)), QSettings::IniFormat);
    }

    // Empty settings give no current profile and an empty list.
    void nothingStored()
    {
        QCOMPARE(store().current(), std::nullopt);
        QCOMPARE(store().registered(), Profiles {});
    }

    // Setting A lists A. Setting B appends B after A. Setting B again adds no duplicate.
    void settingCurrentRegistersOldAndNew()
    {
        auto s = store();
        s.setCurrent(A);
        QCOMPARE(s.current(), A);
        QCOMPARE(rawList(), Profiles { A });

        s.setCurrent(B);
        QCOMPARE(s.current(), B);
        QCOMPARE(rawList(), (Profiles { A, B }));

        s.setCurrent(B);
        QCOMPARE(rawList(), (Profiles { A, B }));

        // Back to the standard profile: nothing is current, both stay selectable.
        s.setCurrent(std::nullopt);
        // Clearing removes the key itself rather than storing an empty value.
        QVERIFY(!m_settings->contains("styleProfile"));
        QCOMPARE(s.current(), std::nullopt);
        QCOMPARE(s.registered(), (Profiles { A, B }));
    }

    // A is written as current but never put into the list. Clearing it moves A into the list, so
    // the profile stays selectable.
    void clearingCurrentKeepsAProfileThatWasNeverListed()
    {
        m_settings->setValue("styleProfile", Json::compact(A.toJson()));
        store().setCurrent(std::nullopt);
        QCOMPARE(rawList(), Profiles { A });
        QCOMPARE(store().current(), std::nullopt);
    }

    // C is current but missing from the stored array. registered() still returns it, after the
    // listed A. Removing C also drops the current key.
    void registeredAppendsAnUnlistedCurrent()
    {
        m_settings->setValue("styleProfile", Json::compact(C.toJson()));
        m_settings->setValue("styleProfiles", Json::compact(QJsonArray { A.toJson() }));
        QCOMPARE(store().registered(), (Profiles { A, C }));

        store().remove(C);
        QVERIFY(!m_settings->contains("styleProfile"));
        QCOMPARE(store().registered(), Profiles { A });
    }

    // The stored list holds A twice. remove drops both copies and leaves the current B untouched.
    void removeForgetsEveryCopyAndKeepsAnotherCurrent()
    {
        m_settings->setValue("styleProfile", Json::compact(B.toJson()));
        m_settings->setValue("styleProfiles", Json::compact(QJsonArray { A.toJson(), B.toJson(), A.toJson() }));
        store().remove(A);
        QCOMPARE(store().current(), B);
        QCOMPARE(rawList(), Profiles { B });
    }

    // Each row is one kind of unreadable array: broken JSON, an object in place of a list, an
    // entry with an unknown status, and a non-object entry. The unknown status discards the whole
    // list, not just its entry.
    void unreadableValuesCountAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not json") << QByteArray("[{\"titleTemplate\":");
        QTest::newRow("object, not list") << Json::compact(A.toJson());
        QTest::newRow("one bad entry") << QByteArray(
            R"([{"titleTemplate":"x","bullet":"- ","sections":[{"header":"h","status":"later"}]}])");
        QTest::newRow("entry not an object") << QByteArray("[1]");
    }

    void unreadableValuesCountAsAbsent()
    {
        QFETCH(QByteArray, stored);
        m_settings->setValue("styleProfile", Json::compact(A.toJson()));
        m_settings->setValue("styleProfiles", stored);
        // Only the current A is left, appended because the stored list reads as empty.
        QCOMPARE(store().registered(), Profiles { A });

        // The next write starts the list afresh, keeping the profile it replaces.
        store().setCurrent(B);
        QCOMPARE(rawList(), (Profiles { A, B }));
    }

    // Unreadable current values: empty bytes, broken JSON, an array in place of an object, and an
    // object missing "bullet".
    void unreadableCurrentCountsAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray(R"({"titleTemplate")");
        QTest::newRow("list, not object") << Json::compact(QJsonArray { A.toJson() });
        QTest::newRow("no bullet") << QByteArray(R"({"titleTemplate":"t","sections":[]})");
    }

    void unreadableCurrentCountsAsAbsent()
    {
        QFETCH(QByteArray, stored);
        m_settings->setValue("styleProfile", stored);
        QCOMPARE(store().current(), std::nullopt);
        // An unreadable current is not appended to registered() either.
        QCOMPARE(store().registered(), Profiles {});
    }

    // Checks the raw JSON key names and that the status is written by its enum name.
    void storedJsonUsesTheProfileKeys()
    {
        store().setCurrent(B);
        const auto object = Json::parseObject(m_settings->value("styleProfile").toByteArray());
        QCOMPARE(object.value("titleTemplate").toString(), B.titleTemplate);
        QCOMPARE(object.value("bullet").toString(), B.bullet);
        const auto section = object.value("sections").toArray().at(0).toObject();
        QCOMPARE(section.value("header").toString(), QStringLiteral("□ 진행"));
        QCOMPARE(section.value("status").toString(), QStringLiteral("inProgress"));
    }

    // Writes through two short-lived stores. sync() flushes them to the file so that a second
    // QSettings over that file sees C as current and A, C as the list.
    void writesPersistAcrossSettingsObjects()
    {
        store().setCurrent(A);
        store().setCurrent(C);
        m_settings->sync();
        QSettings reopened(m_settings->fileName(), QSettings::IniFormat);
        const StyleProfileStore other(&reopened);
        QCOMPARE(other.current(), C);
        QCOMPARE(other.registered(), (Profiles { A, C }));
    }

    // registering(profile, list, previous) is checked as a pure merge. A previous value not yet
    // listed is appended first, then the new profile if it is not listed; nullopt adds nothing.
    void registering_data()
    {
        QTest::addColumn<Maybe>("profile");
        QTest::addColumn<Profiles>("list");
        QTest::addColumn<Maybe>("previous");
        QTest::addColumn<Profiles>("result");
        QTest::newRow("nothing") << Maybe() << Profiles { A } << Maybe() << Profiles { A };
        // An empty list with previous A and profile B yields A, B: the replaced profile goes
        // before the new one.
        QTest::newRow("previous first") << Maybe(B) << Profiles {} << Maybe(A) << Profiles { A, B };
        QTest::newRow("both listed") << Maybe(A) << Profiles { B, A } << Maybe(B) << Profiles { B, A };
        // When profile and previous are the same C, it is appended only once.
        QTest::newRow("profile equals previous") << Maybe(C) << Profiles { A } << Maybe(C) << Profiles { A, C };
        // A separately built profile equal to A in every field counts as listed, so comparison is
        // by value.
        QTest::newRow("equal by value") << Maybe(profile(A.titleTemplate, "1. 금주 실적")) << Profiles { A } << Maybe()
                                        << Profiles { A };
        // A profile that differs from A only in its bullet is a new entry.
        QTest::newRow("bullet tells apart")
            << Maybe(StyleProfile { A.titleTemplate, A.sections, "· " }) << Profiles { A } << Maybe()
            << Profiles { A, StyleProfile { A.titleTemplate, A.sections, "· " } };
    }

    void registering()
    {
        QFETCH(Maybe, profile);
        QFETCH(Profiles, list);
        QFETCH(Maybe, previous);
        QFETCH(Profiles, result);
        QCOMPARE(StyleProfileStore::registering(profile, list, previous), result);
    }

    // A profile's name is its section headers joined with " · ". A profile with no sections gets
    // an empty name.
    void name_data()
    {
        QTest::addColumn<StyleProfile>("profile");
        QTest::addColumn<QString>("name");
        QTest::newRow("standard") << StyleProfile::standard()
                                  << QStringLiteral("■ 금주 완료 · ■ 진행 중 · ■ 이슈 · ■ 차주 계획");
        QTest::newRow("numbered") << StyleProfile { "t",
            { { "1. 금주 실적", ItemStatus::done }, { "2. 차주 계획", ItemStatus::nextWeek } }, "- " }
                                  << QStringLiteral("1. 금주 실적 · 2. 차주 계획");
        QTest::newRow("one section") << A << QStringLiteral("1. 금주 실적");
        QTest::newRow("no sections") << StyleProfile { "t", {}, "- " } << QString();
    }

    void name()
    {
        QFETCH(StyleProfile, profile);
        QFETCH(QString, name);
        QCOMPARE(StyleProfiles::name(profile), name);
    }
};

// The .moc include below is needed because this Q_OBJECT class is declared in a .cpp file.
TALLYDAY_TEST(StyleProfileStoreTest)
#include "StyleProfileStoreTest.moc"
