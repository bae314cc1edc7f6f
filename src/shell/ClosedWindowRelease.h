#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QMainWindow;

// Gives back what a closed window holds. Once the window shown under `identifier` (see Windows) has
// stayed hidden for `delay`, the whole window goes: its content (pages, editors, kept statistics)
// and its native window with the backing store its pixels were kept in, as the next showing builds
// a new one anyway. Then the font engines the pages used are dropped, the allocator hands its
// free pages back to the system, and `afterwards` sets up again what the next showing should find
// ready. A window shown again before then is left alone.
class ClosedWindowRelease : public QObject {
    Q_OBJECT
public:
    // Watches the window shown under `identifier`, which must exist; lives as long as it does.
    ClosedWindowRelease(
        const QString& identifier, std::chrono::milliseconds delay, std::function<void()> afterwards = {});

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool isPending() const { return m_timer.isActive(); }

    // Returns the process's free heap to the system (glibc keeps freed memory for reuse otherwise).
    static void trimHeap();
    // Sets the allocator up so that what a closed window freed can be given back: called first in
    // main(), before any thread exists. glibc only.
    static void keepHeapsCompact();

Q_SIGNALS:
    // The window is on its way out (deleted from the event loop); what else a closed window made
    // the program keep can go now.
    void released();

private:
    void release();

    QString m_identifier;
    QPointer<QMainWindow> m_window;
    QTimer m_timer;
    std::function<void()> m_afterwards;
};
