/*
 * Checks WorkFolders, the set of folders a user chose, the folders learned from their work, and
 * the folders they removed. One group covers which paths under a home count as automatic,
 * including protected folder names read from a temporary home's user-dirs file. The others cover
 * how learn and remove act on the three lists, the watched and git lists built from them, and the
 * JSON round trip. Two tests write the same Hangul path in composed and decomposed form and expect
 * both to name one folder.
 */
#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/WorkFolders.h"
#include "core/JournalError.h"

#include <QtTest>

class WorkFoldersTest : public QObject {
    Q_OBJECT

    const QString home = QStringLiteral("/home/me");
    // "프로젝트" written with composed and with decomposed Hangul syllables.
    const QString composed = QStringLiteral("/home/me/dev/프로젝트");
    // This is the same path in NFD form. It looks the same as composed but has different code
    // units, so the tests using it expect comparisons to ignore the normalization form.
    const QString decomposed = QStringLiteral("/home/me/dev/프로젝트").normalized(QString::NormalizationForm_D);

private Q_SLOTS:
    // In these rows only paths strictly below home, whose first folder is neither protected nor
    // hidden, are automatic. A hidden folder deeper down is still accepted, and "/home/me2" shows
    // that sharing home's text prefix is not being inside home.
    void isAutomatic_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("code folder") << "/home/me/dev/app" << true;
        QTest::newRow("hidden deeper down") << "/home/me/dev/.hidden/app" << true;
        QTest::newRow("protected Documents") << "/home/me/Documents/app" << false;
        QTest::newRow("protected Desktop") << "/home/me/Desktop/x" << false;
        QTest::newRow("hidden first folder") << "/home/me/.config/app" << false;
        QTest::newRow("home itself") << "/home/me" << false;
        QTest::newRow("home with slash") << "/home/me/" << false;
        QTest::newRow("sibling of home") << "/home/me2/app" << false;
        QTest::newRow("outside home") << "/Volumes/work/app" << false;
    }
    void isAutomatic()
    {
        QFETCH(QString, path);
        QFETCH(bool, automatic);
        QCOMPARE(WorkFolders::isAutomatic(path, home), automatic);
    }

    // The test expects protectedNames to pick up the localized Documents and Desktop names from
    // this user-dirs file. The unlisted "코드" then stays automatic.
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
        // learn returns true only when it adds the path. A second call for the same path returns
        // false and leaves a single entry.
        QVERIFY(folders.learn(QStringLiteral("/home/me/dev/app"), home));
        QVERIFY(!folders.learn(QStringLiteral("/home/me/dev/app"), home));
        QCOMPARE(folders.learned, QStringList { QStringLiteral("/home/me/dev/app") });

        // A chosen folder covers itself and everything below it, so neither is learned.
        // "/home/me/devtools" only shares text with "/home/me/dev" and is learned.
        WorkFolders chosen;
        chosen.chosen = { QStringLiteral("/home/me/dev") };
        QVERIFY(!chosen.learn(QStringLiteral("/home/me/dev/app"), home));
        QVERIFY(!chosen.learn(QStringLiteral("/home/me/dev"), home));
        QVERIFY(chosen.learn(QStringLiteral("/home/me/devtools/app"), home));
    }

    // Removing a learned folder records it in removed. After that, learning it is refused, and it
    // drops out of both the watched and git lists.
    void removeLearnedIsRemembered()
    {
        WorkFolders folders;
        folders.learn(QStringLiteral("/home/me/dev/app"), home);
        folders.remove(QStringLiteral("/home/me/dev/app"));
        QCOMPARE(folders.removed, QStringList { QStringLiteral("/home/me/dev/app") });
        QVERIFY(!folders.learn(QStringLiteral("/home/me/dev/app"), home));
        QVERIFY(folders.watchedFolders().isEmpty());
        QVERIFY(folders.gitFolders({ QStringLiteral("/home/me/dev/app") }).isEmpty());
    }

    // Both duplicate chosen entries go, but removed stays empty, so the folder can still be
    // learned afterwards.
    void removeChosenForgetsOnlyTheChoice()
    {
        WorkFolders folders;
        folders.chosen = { QStringLiteral("/home/me/dev/app"), QStringLiteral("/home/me/dev/app") };
        folders.remove(QStringLiteral("/home/me/dev/app"));
        QVERIFY(folders.chosen.isEmpty());
        QVERIFY(folders.removed.isEmpty());
        QVERIFY(folders.learn(QStringLiteral("/home/me/dev/app"), home));
    }

    // Watched is chosen then learned, with duplicates kept. Git drops removed folders, even one
    // given as a root, and any folder inside another entry or root. For example, "/home/me/x/y"
    // goes under "/home/me/x" while "/home/me/x2" stays, because nesting is by whole path
    // segments.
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
            << QStringList { "/home/me/a" } << QStringList { "/home/me/a" } << QStringList {} << QStringList {}
            << QStringList { "/home/me/a", "/home/me/a" } << QStringList { "/home/me/a" };
        QTest::newRow("chosen inside a root")
            << QStringList { "/home/me/dev/app" } << QStringList {} << QStringList {} << QStringList { "/home/me/dev" }
            << QStringList { "/home/me/dev/app" } << QStringList { "/home/me/dev" };
        QTest::newRow("nested learned, sibling kept")
            << QStringList {} << QStringList { "/home/me/x/y", "/home/me/x", "/home/me/x2" } << QStringList {}
            << QStringList {} << QStringList { "/home/me/x/y", "/home/me/x", "/home/me/x2" }
            << QStringList { "/home/me/x", "/home/me/x2" };
        QTest::newRow("removed left out")
            << QStringList { "/home/me/a" } << QStringList { "/home/me/b" } << QStringList { "/home/me/b" }
            << QStringList { "/home/me/b" } << QStringList { "/home/me/a" } << QStringList { "/home/me/a" };
    }
    void lists()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, learned);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, roots);
        // The brace order is chosen, learned, removed.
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
        // Removing by the decomposed spelling still clears the composed chosen entry.
        folders.remove(decomposed);
        QVERIFY(folders.chosen.isEmpty());

        WorkFolders learned;
        QVERIFY(learned.learn(composed, home));
        learned.remove(decomposed);
        QVERIFY(learned.learned.isEmpty());
        QVERIFY(!learned.learn(composed, home));
        // Equality also treats the two spellings as one folder.
        QCOMPARE((WorkFolders { { composed }, {}, {} }), (WorkFolders { { decomposed }, {}, {} }));
    }

    void json()
    {
        const WorkFolders folders { { QStringLiteral("/a") }, { QStringLiteral("/b"), composed },
            { QStringLiteral("/c") } };
        // The round trip keeps all three lists, including the Hangul entry.
        QCOMPARE(WorkFolders::fromJson(folders.toJson()), folders);
        // Decoding fails with DecodingError when "removed" is missing, when a list holds a
        // non-string, or when the top level is not an object.
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson(R"({"chosen":[],"learned":[]})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson(R"({"chosen":[1],"learned":[],"removed":[]})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, WorkFolders::fromJson("[]"));
    }
};

TALLYDAY_TEST(WorkFoldersTest)
#include "WorkFoldersTest.moc"
