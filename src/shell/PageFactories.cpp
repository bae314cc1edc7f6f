#include "shell/PageFactories.h"

#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "platform/Clipboard.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "screens/MenuDraft.h"
#include "screens/WeeklyReportEditor.h"
#include "screens/WeeklyReportView.h"

#include <QGuiApplication>

PageFactories PageFactories::standard()
{
    PageFactories factories;
    // Each page owns the fresh editor it is built on, so leaving a page drops its editor.
    factories.daily = [](Capture& capture, JournalReader& journal, const QDateTime& now) -> QWidget* {
        return new DailyLogView(new DailyLogEditor(capture, journal, capture.edits(), now));
    };
    factories.weekly = [](Capture& capture, JournalReader& journal, const QDateTime& now,
                           std::function<void()> openDailyLog) -> QWidget* {
        // One board for the process: the copies of every weekly page go to the system clipboard.
        static SystemClipboard board(QGuiApplication::clipboard());
        return new WeeklyReportView(
            new WeeklyReportEditor(capture, journal, capture.edits(), now, board, capturePolicy(&capture)),
            std::move(openDailyLog));
    };
    factories.eveningEditor = [](Capture& capture, JournalReader& journal, const QDateTime& day,
                                  std::function<void()> openWindow) -> QWidget* {
        return new MenuDraft(new DailyLogEditor(capture, journal, capture.edits(), day), std::move(openWindow));
    };
    return factories;
}
