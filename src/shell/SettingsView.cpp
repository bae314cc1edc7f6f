/*
 * Holds the main window's services and the two saved choices, reading both from the capture's
 * settings as it is built. word and tabFromWord turn a tab into the word stored under
 * "settingsTab" and back.
 */
#include "shell/SettingsView.h"

#include "capture/Capture.h"

#include <QVBoxLayout>

// capture must not be null: its settings are read in the initialisers.
SettingsView::SettingsView(
    Capture* capture, Notifier* notifier, Updater* updater, Pasteboard* pasteboard, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , notifier_(notifier)
    , updater_(updater)
    , pasteboard_(pasteboard)
    , tab_(tabFromWord(capture->settings().value(QStringLiteral("settingsTab")).toString()))
    , reportLanguage_(ReportLanguages::current(capture->settings()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->addStretch(1);
}

QString SettingsView::word(Tab tab)
{
    switch (tab) {
    case Tab::record:
        return QStringLiteral("record");
    case Tab::sources:
        return QStringLiteral("sources");
    case Tab::report:
        return QStringLiteral("report");
    case Tab::data:
        return QStringLiteral("data");
    }
    // Reached only by a value outside the four named tabs.
    return QStringLiteral("record");
}

SettingsView::Tab SettingsView::tabFromWord(const QString& word)
{
    // Exact, case-sensitive match; an empty, unknown or differently cased word such as "Sources"
    // gives the record tab.
    for (Tab tab : { Tab::record, Tab::sources, Tab::report, Tab::data }) {
        if (SettingsView::word(tab) == word)
            return tab;
    }
    return Tab::record;
}
