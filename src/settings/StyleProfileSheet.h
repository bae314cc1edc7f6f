#pragma once

#include "SettingsEnvironment.h"
#include "core/WeeklyReport.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QSettings;
class QWidget;

// The sheet in which a pasted past report becomes the current style profile, as the settings page
// and the first-run window offer it: one at a time over its owner (asking again raises the open
// one), the profile saved as the current one in the settings, the sheet closed on save or cancel.
class StyleProfileSheet {
public:
    StyleProfileSheet(QWidget* owner, QString title);

    // Opens the sheet showing `current`, with the environment's form; nothing without a form.
    // `saved` follows the store's change, for the owner to show the new profile.
    void open(const SettingsEnvironment& environment, QSettings& settings, const std::optional<StyleProfile>& current,
        std::function<void(const StyleProfile&)> saved);
    // The open sheet; nullptr once it closed.
    QDialog* sheet() const { return m_sheet; }

private:
    QWidget* m_owner;
    QString m_title;
    QPointer<QDialog> m_sheet;
};
