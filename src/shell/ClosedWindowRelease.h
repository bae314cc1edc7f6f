#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QMainWindow;

// Gives back what a closed window holds. Once the window has stayed hidden for `delay`, its
// content (pages, editors, kept statistics) is dropped, as the next showing builds the content
// afresh anyway, and the allocator hands its free pages back to the system. A window shown again
// before then keeps everything.
class ClosedWindowRelease : public QObject {
    Q_OBJECT
public:
    ClosedWindowRelease(QMainWindow* window, std::chrono::milliseconds delay);

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool isPending() const { return m_timer.isActive(); }

    // Returns the process's free heap to the system (glibc keeps freed memory for reuse otherwise).
    static void trimHeap();

Q_SIGNALS:
    void released();

private:
    void release();

    QPointer<QMainWindow> m_window;
    QTimer m_timer;
};
