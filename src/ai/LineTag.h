#pragma once

#include <QString>

#include <optional>

// The project tag at the head of a daily-log line, read by the same rule as the report export:
// a line that begins with "[" and contains "]" has the text up to the first "]" as its project,
// and the rest, trimmed of horizontal space, as its text.
namespace LineTag {
struct Split {
    std::optional<QString> project;
    QString text;
};
Split split(const QString& line);
} // namespace LineTag
