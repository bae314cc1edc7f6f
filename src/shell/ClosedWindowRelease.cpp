#include "shell/ClosedWindowRelease.h"

#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

ClosedWindowRelease::ClosedWindowRelease(QMainWindow* window, std::chrono::milliseconds delay)
    : QObject(window)
    , m_window(window)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &ClosedWindowRelease::release);
    window->installEventFilter(this);
    if (!window->isVisible())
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
    // Deleted here rather than later, so that the heap is trimmed after the content is gone.
    delete m_window->takeCentralWidget();
    QPixmapCache::clear();
    // The font engines the pages used stay cached for the program's life, each with its glyphs
    // and its font file mapped (the Korean faces alone are megabytes); the cache is dropped and the
    // next showing starts a new one.
    QFont::cleanup();
    trimHeap();
    Q_EMIT released();
}

void ClosedWindowRelease::trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
