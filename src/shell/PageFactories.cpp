#include "shell/PageFactories.h"

#include "capture/Capture.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "screens/MenuDraft.h"
#include "screens/Pasteboard.h"
#include "screens/WeeklyReportEditor.h"
#include "screens/WeeklyReportView.h"

#include <QGuiApplication>

PageFactories PageFactories::standard()
{
    PageFactories factories;
    // Each page owns the fresh editor it is built on, so leaving a page drops its editor. The shell
    // hands each editor the store and the settings the capture controller works with.
    factories.daily = [](Capture& capture, const QDateTime& now) -> QWidget* {
        return new DailyLogView(new DailyLogEditor(capture, capture.store(), capture.settings(), now));
    };
    factories.weekly = [](Capture& capture, const QDateTime& now, std::function<void()> openDailyLog) -> QWidget* {
        // One board for the process: the copies of every weekly page go to the system clipboard.
        static ClipboardPasteboard board(QGuiApplication::clipboard());
        return new WeeklyReportView(
            new WeeklyReportEditor(capture, capture.store(), capture.settings(), now, board), std::move(openDailyLog));
    };
    factories.eveningEditor = [](Capture& capture, const QDateTime& day, std::function<void()> openWindow) -> QWidget* {
        return new MenuDraft(
            new DailyLogEditor(capture, capture.store(), capture.settings(), day), std::move(openWindow));
    };
    return factories;
}
