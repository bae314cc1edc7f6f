#include "TestRegistry.h"

#include "core/CutIndex.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using Span = CutIndex::Span;
using Spans = std::vector<Span>;
using Positions = std::vector<qsizetype>;

Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(Positions)

namespace {

// What the index must answer, found by trying every cut.
Positions overlappingByHand(const Spans& cuts, qint64 start, qint64 end)
{
    Positions found;
    for (size_t i = 0; i < cuts.size(); ++i)
        if (std::min(cuts[i].start, cuts[i].end) < end && std::max(cuts[i].start, cuts[i].end) > start)
            found.push_back(qsizetype(i));
    return found;
}

bool coveredByHand(const Spans& cuts, qint64 start, qint64 end)
{
    return std::any_of(cuts.begin(), cuts.end(),
        [&](const Span& cut) { return cut.start <= cut.end && cut.start <= start && cut.end >= end; });
}

} // namespace

// The index the day's blocks and statistics find their cuts with: it must name exactly the cuts
// that trying each would, in their order, and call a stretch covered only when one cut alone
// leaves nothing of it.
class CutIndexTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<Spans>("cuts");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<Positions>("overlapping");
        QTest::addColumn<bool>("covered");

        QTest::newRow("no cuts") << Spans {} << qint64(0) << qint64(10) << Positions {} << false;
        QTest::newRow("cuts that only touch the stretch do not overlap it")
            << Spans { { 0, 10 }, { 20, 30 } } << qint64(10) << qint64(20) << Positions {} << false;
        QTest::newRow("found in the order given, not by start")
            << Spans { { 15, 18 }, { 5, 12 }, { 0, 40 } } << qint64(10) << qint64(20) << Positions { 0, 1, 2 } << true;
        QTest::newRow("a cover exactly as long as the stretch")
            << Spans { { 10, 20 } } << qint64(10) << qint64(20) << Positions { 0 } << true;
        QTest::newRow("two cuts that together span it are no cover")
            << Spans { { 0, 15 }, { 15, 30 } } << qint64(10) << qint64(20) << Positions { 0, 1 } << false;
        QTest::newRow("a backward cut overlaps but covers nothing")
            << Spans { { 30, 0 } } << qint64(10) << qint64(20) << Positions { 0 } << false;
        QTest::newRow("a long cut far back still counts") << Spans { { 0, 1000 }, { 100, 110 }, { 200, 210 } }
                                                          << qint64(500) << qint64(600) << Positions { 0 } << true;
    }

    void answers()
    {
        QFETCH(Spans, cuts);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(Positions, overlapping);
        QFETCH(bool, covered);
        const CutIndex index(cuts);
        QCOMPARE(index.overlapping(start, end), overlapping);
        QCOMPARE(index.covered(start, end), covered);
    }

    // Many overlapping meetings, some backward and empty spans among them, asked about stretches
    // of every length: the index agrees with trying every cut.
    void agreesWithTryingEveryCut()
    {
        QRandomGenerator random(20261215);
        Spans cuts;
        for (int i = 0; i < 400; ++i) {
            const qint64 start = random.bounded(10000);
            const qint64 length
                = i % 17 == 0 ? -qint64(random.bounded(300)) : qint64(random.bounded(i % 3 ? 60 : 2000));
            cuts.push_back({ start, start + length });
        }
        const CutIndex index(cuts);
        for (int i = 0; i < 2000; ++i) {
            const qint64 start = random.bounded(10500) - 250;
            const qint64 end = start + 1 + random.bounded(i % 2 ? 20 : 800);
            QCOMPARE(index.overlapping(start, end), overlappingByHand(cuts, start, end));
            QCOMPARE(index.covered(start, end), coveredByHand(cuts, start, end));
        }
    }
};

TALLYDAY_TEST(CutIndexTest)
#include "CutIndexTest.moc"
