#pragma once

#include <QList>
#include <QString>

#include <optional>

class QSettings;

// Whether English commit subjects in daily-log lines are translated into Korean.
enum class ReportLanguage { korean, original };

namespace ReportLanguages {
QList<ReportLanguage> all();
QString rawValue(ReportLanguage language);
std::optional<ReportLanguage> fromRawValue(const QString& raw);
// The choice under "reportLanguage": original only for the exact text "original".
ReportLanguage current(QSettings& settings);
// Whether the line is a tagged line (not a meeting) with at least one English subject.
bool needsTranslation(ReportLanguage language, const QString& line);
} // namespace ReportLanguages
