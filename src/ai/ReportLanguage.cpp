/*
 * Converts the report language to and from its stored text, reads the current choice from
 * settings, and decides line by line whether translation is needed. That decision uses
 * ReportExport's project split and AIPolish's subject rules.
 */
#include "ai/ReportLanguage.h"

#include "ai/AIPolish.h"
#include "core/ReportExport.h"
#include "core/SettingKeys.h"

#include <QSettings>

namespace ReportLanguages {

QList<ReportLanguage> all()
{
    return { ReportLanguage::korean, ReportLanguage::original };
}

QString rawValue(ReportLanguage language)
{
    return language == ReportLanguage::original ? QStringLiteral("original") : QStringLiteral("korean");
}

std::optional<ReportLanguage> fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("korean"))
        return ReportLanguage::korean;
    if (raw == QLatin1String("original"))
        return ReportLanguage::original;
    return std::nullopt;
}

ReportLanguage current(QSettings& settings)
{
    // Any stored value other than the exact text "original" reads as korean.
    return SettingKeys::reportLanguage.read(settings) == QLatin1String("original") ? ReportLanguage::original
                                                                                   : ReportLanguage::korean;
}

bool needsTranslation(ReportLanguage language, const QString& line)
{
    if (language == ReportLanguage::original)
        return false;
    const auto project = ReportExport::splitProject(line).project;
    // Lines without a project tag, and lines tagged 회의, are never translated.
    if (!project || *project == QStringLiteral("회의"))
        return false;
    // A single English subject in the line's core is enough.
    for (const auto& subject : AIPolish::subjects(AIPolish::parts(line).core))
        if (AIPolish::isEnglishSubject(subject))
            return true;
    return false;
}

} // namespace ReportLanguages
