// The allocator policy the program sets first in main(): a process of its own, because glibc fixes
// its number of arenas when a second thread first allocates, and a heap that has seen large frees
// serves the next large block from what it kept. (Not one of the area's classes for that reason.)
#include "shell/ClosedWindowRelease.h"

#include <QtTest>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The allocator's heaps (arenas) as malloc_info lists them.
int arenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    const int count = QByteArray(text, qsizetype(size)).count("<heap nr=");
    std::free(text);
    return count;
}

// Allocates and writes `bytes` where the optimiser cannot drop it.
void* touched(size_t bytes)
{
    void* volatile block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    return block;
}

} // namespace

class HeapPolicyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ClosedWindowRelease::keepHeapsCompact(); }

    // A large block freed is given back at once, however large the blocks freed before it: glibc
    // would otherwise take the next one from the heap, where it pins the pages of whatever small
    // blocks outlive it.
    void largeBlocksAreGivenBackAtOnce()
    {
        for (const size_t bytes : { size_t(4) << 20, size_t(512) << 10, size_t(256) << 10 }) {
            const size_t mappedBefore = mallinfo2().hblkhd;
            void* block = touched(bytes);
            QVERIFY2(mallinfo2().hblkhd >= mappedBefore + bytes,
                qPrintable(QStringLiteral("a block of %1 bytes came from the heap").arg(bytes)));
            std::free(block);
            QCOMPARE(mallinfo2().hblkhd, mappedBefore);
        }
    }

    // Workers allocating side by side share two arenas instead of each keeping one.
    void workersShareTwoArenas()
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; ++i) {
            workers.emplace_back([] {
                std::vector<void*> blocks;
                for (int j = 0; j < 200; ++j)
                    blocks.push_back(touched(64 + size_t(j)));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (void* block : blocks)
                    std::free(block);
            });
        }
        for (auto& worker : workers)
            worker.join();
        QVERIFY2(arenas() <= 2, qPrintable(QStringLiteral("%1 arenas").arg(arenas())));
    }
};

QTEST_APPLESS_MAIN(HeapPolicyTest)
#include "HeapPolicyTest.moc"
