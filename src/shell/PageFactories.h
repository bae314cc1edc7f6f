#pragma once

#include <QDateTime>

#include <functional>

class Capture;
class JournalReader;
class QWidget;

// How the main window and the popover build the journal pages. Each call makes a fresh page with
// a fresh editor inside it (the editor is dropped with the page). `standard()` builds the real
// daily-log and weekly-report pages and the popover's evening editor; tests hand in their own. The
// pages read the journal through the read model handed in, hand what the user writes to the
// controller's owner of it (Capture::edits), and use the controller for its commands and its state.
struct PageFactories {
    // The daily-log page over an editor of the day that holds `now`.
    using Daily = std::function<QWidget*(Capture& capture, JournalReader& journal, const QDateTime& now)>;
    // The weekly-report page over an editor of the week that holds `now`; `openDailyLog` switches
    // the window to the daily page.
    using Weekly = std::function<QWidget*(
        Capture& capture, JournalReader& journal, const QDateTime& now, std::function<void()> openDailyLog)>;
    // The popover's compact editor of the day that holds `day`; `openWindow` opens the daily page.
    using EveningEditor = std::function<QWidget*(
        Capture& capture, JournalReader& journal, const QDateTime& day, std::function<void()> openWindow)>;

    Daily daily;
    Weekly weekly;
    EveningEditor eveningEditor;

    static PageFactories standard();
};
