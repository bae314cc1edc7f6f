#include "shell/ClosedWindowRelease.h"

#include "ui/Windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

ClosedWindowRelease::ClosedWindowRelease(const QString& identifier, std::chrono::milliseconds delay)
    : QObject(Windows::window(identifier))
    , m_identifier(identifier)
    , m_window(qobject_cast<QMainWindow*>(parent()))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &ClosedWindowRelease::release);
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    if (!m_window->isVisible())
        m_timer.start();
}

bool ClosedWindowRelease::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Hide)
            m_timer.start();
        else if (event->type() == QEvent::Show)
            m_timer.stop();
    }
    return QObject::eventFilter(watched, event);
}

void ClosedWindowRelease::release()
{
    if (!m_window || m_window->isVisible())
        return;
    // The rest waits until the window is gone, so that what it held is free when the heap is trimmed.
    connect(m_window, &QObject::destroyed, QCoreApplication::instance(), [] {
        QPixmapCache::clear();
        // The font engines the pages used stay cached for the program's life, each with its glyphs
        // and its font file mapped (the Korean faces alone are megabytes); the cache is dropped and
        // the next showing starts a new one.
        QFont::cleanup();
        trimHeap();
        releaseCodePages();
    });
    Windows::discard(m_identifier);
    Q_EMIT released();
}

void ClosedWindowRelease::trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void ClosedWindowRelease::releaseCodePages()
{
#if defined(__linux__) && defined(MADV_PAGEOUT)
    // The code and constant data the pages ran (widgets, text shaping, font rendering) stay
    // resident for as long as nothing else wants the memory, which on a quiet machine is for good.
    // They are handed back now, as a phone does for an app sent to the background: the kernel
    // reclaims only pages no other process maps, and those the recording still runs are read back
    // at its next tick. Writable mappings hold data of their own and are left alone.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/') || fields[1].size() < 4 || fields[1][1] == 'w')
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false, endOk = false;
        const quintptr start = range.value(0).toULongLong(&startOk, 16);
        const quintptr end = range.value(1).toULongLong(&endOk, 16);
        if (startOk && endOk && end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
#endif
}
