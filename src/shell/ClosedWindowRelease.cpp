#include "shell/ClosedWindowRelease.h"

#include "ui/Windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

ClosedWindowRelease::ClosedWindowRelease(
    const QString& identifier, std::chrono::milliseconds delay, std::function<void()> afterwards)
    : QObject(Windows::window(identifier))
    , m_identifier(identifier)
    , m_window(qobject_cast<QMainWindow*>(parent()))
    , m_afterwards(std::move(afterwards))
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
    // A widget says it is destroyed before its children go, so the rest comes a turn later.
    connect(m_window, &QObject::destroyed, QCoreApplication::instance(), [afterwards = m_afterwards] {
        QTimer::singleShot(0, QCoreApplication::instance(), [afterwards] {
            QPixmapCache::clear();
            // The font engines the pages used stay cached for the program's life, each with its glyphs
            // and its font file mapped (the Korean faces alone are megabytes); the cache is dropped and
            // the next showing starts a new one.
            QFont::cleanup();
            trimHeap();
            if (afterwards)
                afterwards();
        });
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

void ClosedWindowRelease::keepHeapsCompact()
{
#if defined(__GLIBC__)
    // Each thread that allocates gets an arena of its own, up to eight per core, and an arena
    // keeps the pages its few long-lived blocks sit on: the page workers of a window opened once
    // left a quarter of a megabyte each for good. Two arenas serve a program whose threads work in
    // turns.
    mallopt(M_ARENA_MAX, 2);
    // A block this large comes from its own mapping, which a free gives back at once. Left alone,
    // glibc raises the bound to the largest block freed so far (a window's pixels, a page's rows),
    // and the next such blocks land in the heap between small ones that outlive them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
