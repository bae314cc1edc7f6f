#include "ui/Windows.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <map>

namespace {

const char* const fullSizeContentProperty = "tallydayFullSizeContent";

// Held until discarded; closing a window only hides it.
std::map<QString, QMainWindow*>& registry()
{
    static std::map<QString, QMainWindow*> windows;
    return windows;
}

QRect availableFor(const QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect content = window->geometry();
    return { content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
        frame.bottom() - content.bottom() };
}

void fit(QWidget* window)
{
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return;
    const QRect content = window->geometry();
    const QRect placed = Windows::fitted(content, frameMargins(window), available, window->minimumSizeHint());
    if (placed.size() != content.size())
        window->resize(placed.size());
    if (placed.topLeft() != content.topLeft())
        window->move(placed.topLeft() - QPoint(frameMargins(window).left(), frameMargins(window).top()));
}

void centre(QMainWindow* window)
{
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
    fit(window);
}

// Refits a window while the window manager frames it: the frame arrives with a move or resize
// shortly after the window is mapped.
class Refitter : public QObject {
public:
    explicit Refitter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window
            && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Expose)
            && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                if (m_window->isVisible())
                    fit(m_window);
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_queued = false;
};

} // namespace

namespace Windows {

void show(const QString& identifier, const QString& title, QSizeF size, bool sidebar,
    const std::function<QWidget*()>& content)
{
    auto& windows = registry();
    auto found = windows.find(identifier);
    // A closed window is built anew rather than shown again: a window manager places a window that
    // is mapped again where it likes (openbox: the top left corner), not where it is asked to be,
    // and the content is new either way.
    if (found != windows.end() && !found->second->isVisible()) {
        discard(identifier);
        found = windows.end();
    }
    if (found == windows.end()) {
        auto* window = new QMainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setObjectName(identifier);
        window->resize(size.toSize());
        found = windows.emplace(identifier, window).first;
    }
    QMainWindow* window = found->second;
    const bool wasVisible = window->isVisible();
    window->setWindowTitle(title);

    QWidget* root = content ? content() : nullptr;
    if (!root)
        root = new QWidget;
    if (sidebar)
        window->setProperty(fullSizeContentProperty, true);
    if (hasFullSizeContent(window))
        root->setContentsMargins(0, 0, 0, 0);

    const QRect frame = window->geometry();
    // Replacing the central widget deletes the old content and with it all of its view state.
    window->setCentralWidget(root);
    if (wasVisible) {
        window->setGeometry(frame);
    } else {
        window->resize(size.toSize());
        centre(window);
    }

    // A minimized window still counts as visible: asked for again, it is restored first (keeping
    // a maximized or full-screen state), else showing it again would leave it an icon.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    if (!wasVisible)
        keepInside(window);

    // No control of the new content should start with the keyboard focus: clear it once the window
    // has settled, after Qt gave focus to the first focusable control. The content itself takes it,
    // so the keys a page answers on its own (Return on the first-run window) work before any click.
    QPointer<QMainWindow> held(window);
    QTimer::singleShot(0, window, [held] {
        if (!held)
            return;
        QWidget* content = held->centralWidget() ? held->centralWidget() : held.data();
        if (QWidget* focused = held->focusWidget(); focused && focused != content)
            focused->clearFocus();
        content->setFocus(Qt::OtherFocusReason);
    });
}

QMainWindow* window(const QString& identifier)
{
    const auto found = registry().find(identifier);
    return found == registry().end() ? nullptr : found->second;
}

void discard(const QString& identifier, bool now)
{
    const auto found = registry().find(identifier);
    if (found == registry().end())
        return;
    QMainWindow* window = found->second;
    registry().erase(found);
    window->hide();
    if (now)
        delete window;
    else
        window->deleteLater();
}

bool hasFullSizeContent(const QMainWindow* window)
{
    return window && window->property(fullSizeContentProperty).toBool();
}

QRect fitted(const QRect& content, const QMargins& frame, const QRect& available, const QSize& minimum)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    QSize size = content.size();
    size.setWidth(std::max(std::min(size.width(), available.width() - frameWidth), minimum.width()));
    size.setHeight(std::max(std::min(size.height(), available.height() - frameHeight), minimum.height()));
    QRect outer(content.topLeft() - QPoint(frame.left(), frame.top()), size + QSize(frameWidth, frameHeight));
    // Right and bottom edges first, so that a window larger than the screen keeps its title bar.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

void keepInside(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    fit(window);
    new Refitter(window);
}

} // namespace Windows

namespace {

// Watches a tagged control and its ancestors: any move, resize or re-parenting may change where the
// control sits in its window, and the layout settles only after the event, so the recording is queued.
class FrameRecorder : public QObject {
public:
    FrameRecorder(QWidget* widget, QString tag)
        : QObject(widget)
        , m_widget(widget)
        , m_tag(std::move(tag))
    {
        watchAncestors();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ParentChange:
            if (watched == m_widget)
                watchAncestors();
            schedule();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchAncestors()
    {
        for (QObject* object : std::as_const(m_watched)) {
            if (object)
                object->removeEventFilter(this);
        }
        m_watched.clear();
        for (QWidget* w = m_widget; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
            if (w->isWindow())
                break;
        }
    }

    void schedule()
    {
        if (m_pending || !UITestFrames::enabled)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this, [this] { record(); }, Qt::QueuedConnection);
    }

    void record()
    {
        m_pending = false;
        if (!UITestFrames::enabled || !m_widget->isVisible())
            return;
        const QPoint origin = m_widget->mapTo(m_widget->window(), QPoint(0, 0));
        UITestFrames::frames.insert(m_tag, QRectF(origin, m_widget->size()));
    }

    QWidget* m_widget;
    QString m_tag;
    QList<QPointer<QObject>> m_watched;
    bool m_pending = false;
};

} // namespace

QWidget* uiTestTag(QWidget* widget, const QString& tag)
{
    if (widget)
        new FrameRecorder(widget, tag);
    return widget;
}
