#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QMainWindow;
class QWidget;

// The scripted self-test of the real pages: it opens them in ordinary windows, presses their
// labelled controls with synthetic mouse events sent to the window, types through the focused text
// input, photographs windows and keeps a Markdown report that is rewritten after every check.
//
// Everything runs on the main thread; the waits let the pages lay out, record their control frames
// and run their own tasks in between.
class UITest {
public:
    // The report's lines; "uitest.md" is always exactly these joined by a line feed.
    static inline QStringList lines;
    static inline qint64 failures = 0;
    // Where the report and the snapshots go; the temporary folder until a run sets it.
    static QString outputDir;

    // Opens or reuses the window registered under `identifier` (titled with it; `size` applies only
    // to a window that is not visible), then waits 0.6 s. The window, or nullptr.
    static QCoro::Task<QMainWindow*> show(QString identifier, QSizeF size, std::function<QWidget*()> content);

    // Presses the control recorded under `label`: a left press and release at the middle of its
    // frame, handed straight to `window`. False, with a report line, when no frame is known or a
    // pop-up menu sits there; else true after a 0.6 s wait.
    static QCoro::Task<bool> click(QWidget* window, QString label);

    // Gives `input` the window's keyboard focus and appends `text` to it as typed input, then waits
    // 0.6 s. False when either is missing, the input cannot take the focus or is no text input.
    static QCoro::Task<bool> type(QString text, QWidget* input, QWidget* window);

    // The window's editable text inputs that are shown, topmost first (ties keep tree order).
    static QList<QWidget*> textInputs(QWidget* window);

    // Writes the window's content (without its title bar) as "ui-<name>.png". False when there is
    // no window or the picture cannot be written.
    static bool snapshot(QWidget* window, const QString& name);

    // Records a PASS or FAIL line and rewrites the report.
    static void check(bool outcome, const QString& label);

    // Runs /usr/bin/git in `folder` with the arguments; true when it exited with status 0. A commit
    // made with `at` carries that time instead of the clock's.
    static bool git(const QString& folder, const QStringList& arguments, const QDateTime& at = {});

    // A wait on the main thread's event loop.
    static QCoro::Task<> wait(std::chrono::milliseconds duration = std::chrono::milliseconds(600));

    // The developer mode "uitest": sets the user's touched settings aside, runs the scenario,
    // puts everything back, closes the windows and writes the final report with its result line.
    static QCoro::Task<> run(QString outputDir);

    // The report written whole, atomically; a failed write is ignored.
    static void writeReport();

    // Whether the report carries the driver's diagnostic lines: the setting "uitestDebug", read
    // anew on every use (a launch setting wins over the stored one).
    static bool debugging();

    // The texts of the report's head and result lines.
    static QStringList headLines(const QDateTime& startedAt);
    static QString resultLine(qint64 failures);

    // The scenario that run() awaits; a test may put its own in place. It may throw.
    static inline std::function<QCoro::Task<>()> scenarioOverride;

private:
    static QCoro::Task<> scenario();
};
