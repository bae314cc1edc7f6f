/*
 * Tests SettingKey reading, writing and restoring against an INI-backed QSettings in a temporary
 * folder. Each test opens the same file and the cleanup slot deletes it, so every test starts with
 * no keys stored.
 */
#include "TestRegistry.h"

#include "core/SettingKeys.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The typed settings keys, on a settings file of their own that is read back from disk, where a
// Boolean or a number comes back as text.
class SettingKeysTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    QString file() const { return m_folder.filePath(QStringLiteral("s.ini")); }

private Q_SLOTS:
    // Runs after each test function, and after each data row, so no value stored by one test can
    // leak into the next.
    void cleanup() { QFile::remove(file()); }

    void readsTheFallbackUntilSomethingIsStored()
    {
        const SettingKey<bool> on { QStringLiteral("on"), true };
        const SettingKey<qint64> count { QStringLiteral("count"), 7 };
        {
            QSettings settings(file(), QSettings::IniFormat);
            QCOMPARE(on.read(settings), true);
            QCOMPARE(count.read(settings), 7);
            on.write(settings, false);
            count.write(settings, 0);
        }
        const QSettings reread(file(), QSettings::IniFormat);
        // Stored false and 0 read back as themselves, not as the fallbacks true and 7, even though
        // the INI file holds them as text.
        QCOMPARE(on.read(reread), false);
        QCOMPARE(count.read(reread), 0);
    }

    void aStoredValueThatDoesNotConvertReadsEmpty()
    {
        QSettings settings(file(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("count"), QStringLiteral("many"));
        // A stored value that does not convert reads as 0, not as the fallback 7.
        QCOMPARE((SettingKey<qint64> { QStringLiteral("count"), 7 }.read(settings)), 0);
    }

    void restorePutsBackWhatWasThere_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::newRow("absent stays absent") << QVariant();
        QTest::newRow("a value") << QVariant(QStringLiteral("thisWeek"));
    }
    void restorePutsBackWhatWasThere()
    {
        QFETCH(QVariant, before);
        const SettingKey<QString> period { QStringLiteral("period") };
        QSettings settings(file(), QSettings::IniFormat);
        if (before.isValid())
            settings.setValue(period.name, before);
        // stored gives an empty optional when the key is absent, and the stored value otherwise.
        const std::optional<QVariant> saved = period.stored(settings);
        QCOMPARE(saved.has_value(), before.isValid());

        period.write(settings, QStringLiteral("lastWeek"));
        // Restoring with an empty optional removes the key; restoring with a value writes it back.
        period.restore(settings, saved);
        QCOMPARE(period.isStored(settings), before.isValid());
        if (before.isValid())
            QCOMPARE(settings.value(period.name), before);
    }
};

TALLYDAY_TEST(SettingKeysTest)
#include "SettingKeysTest.moc"
