/*
 * Opens one dialog at a time over the owner, tracked by a QPointer that goes null when the
 * self-deleting dialog closes.
 */
#include "StyleProfileSheet.h"

#include "core/StyleProfileStore.h"

#include <QDialog>
#include <QSettings>
#include <QVBoxLayout>

StyleProfileSheet::StyleProfileSheet(QWidget* owner, QString title)
    : m_owner(owner)
    , m_title(std::move(title))
{ }

void StyleProfileSheet::open(const SettingsEnvironment& environment, QSettings& settings,
    const std::optional<StyleProfile>& current, std::function<void(const StyleProfile&)> saved)
{
    // A second request raises the open sheet instead of stacking another.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    if (!environment.styleProfileForm)
        return;
    auto* sheet = new QDialog(m_owner);
    sheet->setWindowTitle(m_title);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    // `settings` is captured by reference, so it must outlive the sheet. Saving writes the current
    // profile first, then tells the owner, then closes.
    layout->addWidget(environment.styleProfileForm(
        current,
        [&settings, sheet, saved = std::move(saved)](const StyleProfile& profile) {
            StyleProfileStore(&settings).setCurrent(profile);
            if (saved)
                saved(profile);
            sheet->close();
        },
        [sheet] { sheet->close(); }));
    sheet->resize(560, 560);
    m_sheet = sheet;
    sheet->open();
}
