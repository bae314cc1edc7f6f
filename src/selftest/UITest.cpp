/*
 * Drives real windows for the self-test: it opens them through Windows, presses labelled controls
 * by sending a synthetic left press and release to the window's native handle at the centre of a
 * frame recorded in UITestFrames, and types by committing text to the focused editor with one
 * input-method event. It also grabs window contents as PNG files. Every check appends a PASS or
 * FAIL line to the static lines and rewrites uitest.md in outputDir, so the file on disk always
 * matches the run so far. The awaited waits let the event loop lay out pages and run their tasks
 * between steps.
 */
#include "selftest/UITest.h"
#include "platform/SaveFile.h"
#include "selftest/Showcase.h"

#include "shell/LaunchSettings.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

QString UITest::outputDir = QDir::tempPath();

namespace {

// Shortest decimal form with at least one digit after the point (360.0, 12.5).
QString number(double value)
{
    // The 'g' format with shortest precision drops a zero fraction, so 360.0 comes back as "360"
    // and gets ".0" below, while "12.5" already has its point.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Exponent forms such as "1e+20" and the words "nan" and "inf", caught by their 'n' and 'i',
    // are left without an appended ".0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

QString rectText(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QString pointText(const QPointF& point)
{
    return QStringLiteral("(%1, %2)").arg(number(point.x()), number(point.y()));
}

// The widget that holds a window's page: a QMainWindow's central widget, the window itself for
// anything else such as a dialog, and null for a null window.
QWidget* contentOf(QWidget* window)
{
    if (!window)
        return nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        return main->centralWidget();
    return window;
}

bool isTextInput(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // The editors inside spin boxes and combo boxes belong to those controls.
        for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
            if (qobject_cast<QComboBox*>(up) || up->inherits("QAbstractSpinBox"))
                return false;
        }
        return !line->isReadOnly() && line->isEnabled();
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return !plain->isReadOnly() && plain->isEnabled();
    if (auto* rich = qobject_cast<QTextEdit*>(widget))
        return !rich->isReadOnly() && rich->isEnabled();
    return false;
}

// Depth-first pre-order walk, so a widget is listed before its children, and child widgets that
// are windows of their own are not entered. isVisible is false under any hidden ancestor, so
// hidden branches are walked but add nothing.
void collect(QWidget* widget, QList<QWidget*>& found)
{
    if (isTextInput(widget) && widget->isVisible())
        found.append(widget);
    for (QObject* child : widget->children()) {
        auto* sub = qobject_cast<QWidget*>(child);
        if (sub && !sub->isWindow())
            collect(sub, found);
    }
}

} // namespace

// Builds a fresh QSettings and LaunchSettings from the process arguments on each call, so a
// changed setting shows on the next check.
bool UITest::debugging()
{
    QSettings settings;
    return LaunchSettings(QCoreApplication::arguments(), &settings).boolean(SettingKeys::uitestDebug);
}

QCoro::Task<> UITest::wait(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// The identifier serves as both key and title; the window is looked up only after the wait, and is
// null if nothing is registered under it.
QCoro::Task<QMainWindow*> UITest::show(QString identifier, QSizeF size, std::function<QWidget*()> content)
{
    Windows::show(identifier, identifier, size, false, content);
    co_await wait();
    co_return Windows::window(identifier);
}

QCoro::Task<bool> UITest::click(QWidget* window, QString label)
{
    // Tracks the window across the dispatches below, since handling the press can close and delete
    // it.
    QPointer<QWidget> held(window);
    if (!window || !contentOf(window) || !UITestFrames::frames.contains(label)) {
        lines.append(QStringLiteral("  - '") + label + QStringLiteral("' 위치 없음"));
        co_return false;
    }
    // Frames are kept in the coordinates of the control's top-level window (origin at the top left
    // of its client area), which are also the window's own event coordinates.
    const QRectF frame = UITestFrames::frames.value(label);
    const QPointF point = frame.center();
    // childAt takes window-relative coordinates, the space frames are kept in; a frame at (10, 20,
    // 100, 30) is probed at its centre (60, 35).
    QWidget* hit = window->childAt(point.toPoint());
    if (debugging()) {
        lines.append(QStringLiteral("  - '") + label + QStringLiteral("' frame=") + rectText(frame)
            + QStringLiteral(" 창높이=") + number(window->frameGeometry().height()) + QStringLiteral(" 점=")
            + pointText(point) + QStringLiteral(" 맞은 뷰=")
            + (hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("-")));
    }
    // Walks from the widget under the point up to its top-level window; a combo box anywhere on
    // that chain stops the press.
    for (QWidget* up = hit; up; up = up->parentWidget()) {
        if (qobject_cast<QComboBox*>(up)) {
            lines.append(QStringLiteral("  - '") + label + QStringLiteral("' 자리에 팝업 메뉴가 있어 누르지 않음"));
            co_return false;
        }
        if (up->isWindow())
            break;
    }
    // Forces the native window to exist, so windowHandle below returns a QWindow to send to.
    window->winId(); // the native window that receives the events
    QWindow* target = window->windowHandle();
    if (!target)
        co_return false;
    const QPointF global = window->mapToGlobal(point);
    // The press carries the left button in its button state and the release carries none, as a
    // real click does; held is checked before each event.
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        if (!held)
            co_return false;
        const bool down = type == QEvent::MouseButtonPress;
        QMouseEvent event(
            type, point, point, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
        // Straight to the window's own dispatch, not through the event queue.
        QCoreApplication::sendEvent(target, &event);
    }
    co_await wait();
    co_return true;
}

QCoro::Task<bool> UITest::type(QString text, QWidget* input, QWidget* window)
{
    if (!input || !window)
        co_return false;
    if (input->window() != window->window() || !input->isEnabled() || input->focusPolicy() == Qt::NoFocus)
        co_return false;
    input->setFocus(Qt::OtherFocusReason);
    // The focus is read back from the top-level window because setFocus may be refused or land on
    // a focus proxy.
    QWidget* focused = window->window()->focusWidget();
    // The window must have taken the input as its focus; a refusal ends the typing.
    if (focused != input && focused != input->focusProxy())
        co_return false;
    auto isEditor = [](QWidget* widget) {
        return qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
            || qobject_cast<QTextEdit*>(widget);
    };
    // Prefers the widget that actually holds the focus, such as the proxy, falling back to the
    // input; anything outside the three editor classes ends the typing.
    QWidget* editor = isEditor(focused) ? focused : (isEditor(input) ? input : nullptr);
    if (!editor)
        co_return false;
    // Typing appends: the cursor goes to the end of what is there.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setCursorPosition(int(line->text().size()));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        plain->moveCursor(QTextCursor::End);
    else if (auto* rich = qobject_cast<QTextEdit*>(editor))
        rich->moveCursor(QTextCursor::End);
    // A single commit inserts the whole text at the cursor, so multi-line text reaches a
    // plain-text editor in one event.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor, &event);
    co_await wait();
    co_return true;
}

QList<QWidget*> UITest::textInputs(QWidget* window)
{
    QWidget* content = contentOf(window);
    if (!content)
        return {};
    QList<QWidget*> found;
    collect(content, found);
    QWidget* top = content->window();
    // Ordered by the y of each input's top-left corner in the top-level window; stable_sort keeps
    // the walk's pre-order for inputs on the same row.
    std::stable_sort(found.begin(), found.end(),
        [top](QWidget* a, QWidget* b) { return a->mapTo(top, QPoint(0, 0)).y() < b->mapTo(top, QPoint(0, 0)).y(); });
    return found;
}

bool UITest::snapshot(QWidget* window, const QString& name)
{
    QWidget* content = contentOf(window);
    if (!content)
        return false;
    const QPixmap picture = content->grab();
    if (picture.isNull())
        return false;
    // The result of savePicture is negated: a result that converts to false counts as a written
    // picture.
    return !Showcase::savePicture(
        picture, QDir(outputDir).filePath(QStringLiteral("ui-") + name + QStringLiteral(".png")));
}

// Failures are counted here for resultLine; the report is rewritten at once, so a run that stops
// part way still leaves every check made so far.
void UITest::check(bool outcome, const QString& label)
{
    if (!outcome)
        ++failures;
    lines.append(
        QStringLiteral("- ") + (outcome ? QStringLiteral("PASS") : QStringLiteral("FAIL")) + QLatin1Char(' ') + label);
    writeReport();
}

void UITest::writeReport()
{
    const QString file = QDir(outputDir).filePath(QStringLiteral("uitest.md"));
    // A report that cannot be written leaves the run without its outcome: said where it is run.
    if (const SaveResult saved = saveToFile(file, lines.join(QLatin1Char('\n')).toUtf8()); !saved.ok())
        std::fprintf(stderr, "the self-test's report %s cannot be written: %s\n", qUtf8Printable(file),
            qUtf8Printable(saved.error()));
}

bool UITest::git(const QString& folder, const QStringList& arguments, const QDateTime& at)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/git"));
    // Neither the repository's nor the user's git configuration may start other programs (hooks,
    // signing, file monitors), and git never prompts.
    process.setArguments(QStringList { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                             QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("-c"),
                             QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("-C"), folder }
        + arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // A valid time is sent in UTC ISO form as both author and committer date, so a commit is dated
    // by the scenario's clock; the default invalid time leaves git its own clock.
    if (at.isValid()) {
        const QString when = at.toUTC().toString(Qt::ISODate);
        environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), when);
        environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), when);
    }
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return false;
    process.closeWriteChannel();
    // A run past 30 seconds is killed and reaped, so no git process outlives the call, and counts
    // as failure.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList UITest::headLines(const QDateTime& startedAt)
{
    return { QStringLiteral("# UI 자가 테스트 (") + startedAt.toUTC().toString(Qt::ISODate) + QStringLiteral(")"),
        QString(), QStringLiteral("버튼은 화면 위치에 마우스 클릭 이벤트를 보내 누르고, 입력은 필드 편집기로 넣는다."),
        QString() };
}

// Zero gives the all-passed line; any other count is written into the failure line, so 3 yields a
// line naming 3.
QString UITest::resultLine(qint64 count)
{
    if (count == 0)
        return QStringLiteral("결과: 모두 통과");
    return QStringLiteral("결과: 실패 ") + QString::number(count) + QStringLiteral("건");
}
