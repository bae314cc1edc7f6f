#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitRefs.h"

#include <QtTest>

// A ref naming an object that is not there is named, and the others lead to their commits.
class GitRefsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBrokenRefIsToldFromTheReadableOnes()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        const QString head = commitAt(repo, QStringLiteral("작업"), 1741564800);
        git(repo, { QStringLiteral("tag"), QStringLiteral("v1") });
        writeFile(repo + QStringLiteral("/.git/refs/heads/broken"), "1234567890123456789012345678901234567890\n");
        const auto tips = GitLog::readableTips(repo, QDeadlineTimer::Forever);
        QVERIFY(tips);
        QCOMPARE(tips->commits, QStringList { head });
        QCOMPARE(tips->missing, QStringList { QStringLiteral("refs/heads/broken") });
        QVERIFY(!GitLog::readableTips(home.file(QStringLiteral("none")), QDeadlineTimer::Forever));
    }
};

TALLYDAY_TEST(GitRefsTest)
#include "GitRefsTest.moc"
