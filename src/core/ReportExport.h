#pragma once

#include "WeeklyReport.h"

#include <QString>
#include <QStringList>

#include <optional>

// The weekly report as plain text, Markdown and HTML for the clipboard. The evidence line is
// never exported.
struct ReportExport {
    struct ProjectSplit {
        std::optional<QString> project;
        QString text;
        bool operator==(const ProjectSplit&) const = default;
    };

    static QString markdown(const WeeklyReport& report);
    static QString plainText(const WeeklyReport& report, const QString& bullet);
    // A table with one row per project and one column per non-issue section; issues below it.
    static QString html(const WeeklyReport& report);

    // The header without its leading marks ("■ 금주 완료" → "금주 완료"); numbering is kept.
    static QString plainHeader(const QString& header);
    // "[A] 기능 개발" → project "A", text "기능 개발"; a line not starting with "[" has no project.
    static ProjectSplit splitProject(const QString& line);

    // The non-blank items of a section, or the single item "없음".
    static QStringList itemsOrNone(const WeeklyReport::Section& section);
    static QString escape(const QString& text);
};
