#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/WorkFolders.h"
#include "core/JournalError.h"

#include <QtTest>

class WorkFoldersTest : public QObject {
    Q_OBJECT

    const QString home = QStringLiteral("/Users/me");
    // "프로젝트" written with composed and with decomposed Hangul syllables.
    const QString composed = QStringLiteral("/Users/me/dev/프로젝트");
    const QString decomposed = QStringLiteral("/Users/me/dev/프로젝트").normalized(QString::NormalizationForm_D);

private Q_SLOTS:
    void isAutomatic_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("code folder") << "/Users/me/dev/app" << true;
        QTest::newRow("hidden deeper down") << "/Users/me/dev/.hidden/app" << true;
        QTest::newRow("protected Documents") << "/Users/me/Documents/app" << false;
        QTest::newRow("protected Desktop") << "/Users/me/Desktop/x" << false;
        QTest::newRow("hidden first folder") << "/Users/me/.config/app" << false;
        QTest::newRow("home itself") << "/Users/me" << false;
        QTest::newRow("home with slash") << "/Users/me/" << false;
        QTest::newRow("sibling of home") << "/Users/me2/app" << false;
        QTest::newRow("outside home") << "/Volumes/work/app" << false;
    }
    void isAutomatic()
    {
        QFETCH(QString, path);
        QFETCH(bool, automatic);
        QCOMPARE(WorkFolders::isAutomatic(path, home), automatic);
    }

    void userFoldersWithKoreanNamesAreProtected()
    {
        TemporaryHome temporary;
        writeFile(temporary.file(QStringLiteral(".config/user-dirs.dirs")),
            "XDG_DOCUMENTS_DIR=\"$HOME/문서\"\nXDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n");
        QVERIFY(WorkFolders::protectedNames().contains(QStringLiteral("문서")));
        QVERIFY(!WorkFolders::isAutomatic(temporary.file(QStringLiteral("문서/app")), temporary.path()));
        QVERIFY(!WorkFolders::isAutomatic(temporary.file(QStringLiteral("바탕화면/app")), temporary.path()));
        QVERIFY(WorkFolders::isAutomatic(temporary.file(QStringLiteral("코드/app")), temporary.path()));
    }

    void learn()
    {
        WorkFolders folders;
        QVERIFY(folders.learn(QStringLiteral("/Users/me/dev/app"), home));
        QVERIFY(!folders.learn(QStringLiteral("/Users/me/dev/app"), home));
        QCOMPARE(folders.learned, QStringList { QStringLiteral("/Users/me/dev/app") });

        WorkFolders chosen;
        chosen.chosen = { QStringLiteral("/Users/me/dev") };
        QVERIFY(!chosen.learn(QStringLiteral("/Users/me/dev/app"), home));
        QVERIFY(!chosen.learn(QStringLiteral("/Users/me/dev"), home));
        QVERIFY(chosen.learn(QStringLiteral("/Users/me/devtools/app"), home));
    }

    void removeLearnedIsRemembered()
    {
        WorkFolders folders;
        folders.learn(QStringLiteral("/Users/me/dev/app"), home);
        folders.remove(QStringLiteral("/Users/me/dev/app"));
        QCOMPARE(folders.removed, QStringList { QStringLiteral("/Users/me/dev/app") });
        QVERIFY(!folders.learn(QStringLiteral("/Users/me/dev/app"), home));
        QVERIFY(folders.watchedFolders().isEmpty());
        QVERIFY(folders.gitFolders({ QStringLiteral("/Users/me/dev/app") }).isEmpty());
    }

    void removeChosenForgetsOnlyTheChoice()
    {
        WorkFolders folders;
        folders.chosen = { QStringLiteral("/Users/me/dev/app"), QStringLiteral("/Users/me/dev/app") };
        folders.remove(QStringLiteral("/Users/me/dev/app"));
        QVERIFY(folders.chosen.isEmpty());
        QVERIFY(folders.removed.isEmpty());
        QVERIFY(folders.learn(QStringLiteral("/Users/me/dev/app"), home));
    }

    void lists_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("learned");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("watched");
        QTest::addColumn<QStringList>("git");
        QTest::newRow("empty") << QStringList {} << QStringList {} << QStringList {} << QStringList {} << QStringList {}
                               << QStringList {};
        QTest::newRow("chosen and learned twice")
            << QStringList { "/Users/me/a" } << QStringList { "/Users/me/a" } << QStringList {} << QStringList {}
            << QStringList { "/Users/me/a", "/Users/me/a" } << QStringList { "/Users/me/a" };
        QTest::newRow("chosen inside a root") << QStringList { "/Users/me/dev/app" } << QStringList {} << QStringList {}
                                              << QStringList { "/Users/me/dev" } << QStringList { "/Users/me/dev/app" }
                                              << QStringList { "/Users/me/dev" };
        QTest::newRow("nested learned, sibling kept")
            << QStringList {} << QStringList { "/Users/me/x/y", "/Users/me/x", "/Users/me/x2" } << QStringList {}
            << QStringList {} << QStringList { "/Users/me/x/y", "/Users/me/x", "/Users/me/x2" }
            << QStringList { "/Users/me/x", "/Users/me/x2" };
        QTest::newRow("removed left out")
            << QStringList { "/Users/me/a" } << QStringList { "/Users/me/b" } << QStringList { "/Users/me/b" }
            << QStringList { "/Users/me/b" } << QStringList { "/Users/me/a" } << QStringList { "/Users/me/a" };
    }
    void lists()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, learned);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, roots);
        const WorkFolders folders { chosen, learned, removed };
        QTEST(folders.watchedFolders(), "watched");
        QTEST(folders.gitFolders(roots), "git");
    }

    void composedAndDecomposedNamesAreOneFolder()
    {
        WorkFolders folders;
        folders.chosen = { composed };
        QVERIFY(!folders.learn(decomposed, home));
        QVERIFY(!folders.learn(decomposed + QStringLiteral("/sub"), home));
        folders.remove(decomposed);
        QVERIFY(folders.chosen.isEmpty());

        WorkFolders learned;
        QVERIFY(learned.learn(composed, home));
        learned.remove(decomposed);
        QVERIFY(learned.learned.isEmpty());
        QVERIFY(!learned.learn(composed, home));
        QCOMPARE((WorkFolders { { composed }, {}, {} }), (WorkFolders { { decomposed }, {}, {} }));
    }

    void json()
    {
        const WorkFolders folders { { QStringLiteral("/a") }, { QStringLiteral("/b"), composed },
            { QStringLiteral("/c") } };
        QCOMPARE(WorkFolders::fromJson(folders.toJson()), folders);
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson(R"({"chosen":[],"learned":[]})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson(R"({"chosen":[1],"learned":[],"removed":[]})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson("[]"));
    }
};

TALLYDAY_TEST(WorkFoldersTest)
#include "WorkFoldersTest.moc"
