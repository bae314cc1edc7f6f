#pragma once

#include <QWidget>

#include "ai/ReportLanguage.h"

class Capture;
class Notifier;
class Pasteboard;
class Updater;

// The settings page. For now it holds what the main window hands it and the two choices it keeps
// under "settingsTab" and "reportLanguage"; the rows of its tabs come with the settings themselves.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { record, sources, report, data };

    SettingsView(
        Capture* capture, Notifier* notifier, Updater* updater, Pasteboard* pasteboard, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    ReportLanguage reportLanguage() const { return reportLanguage_; }

    static QString word(Tab tab);
    static Tab tabFromWord(const QString& word);

private:
    Capture* capture_;
    Notifier* notifier_;
    Updater* updater_;
    Pasteboard* pasteboard_;
    Tab tab_;
    ReportLanguage reportLanguage_;
};
