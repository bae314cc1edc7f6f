#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

// The fixed material of the report-writing experiments: the sample weeks they run on and the two
// small types the language model generates for them.

// One week of confirmed work logs: its ISO week id, its dates ("2026-10-19~10-23") and the logs as
// one text (a "10/19(월)" heading per day, then that day's "- " lines).
struct SampleWeek {
    QString id;
    QString range;
    QString logs;
};

struct SampleLogs {
    static const QList<SampleWeek>& weeks();
};

// One report section as the model writes it: its items, one line each, without bullets.
struct ReportSection {
    QStringList items;

    // The generation schema: one property "items", a list of at most six texts.
    static QJsonObject schema();
    QJsonValue generatedContent() const;
    // Reads "items" as a list of texts; anything else fails with a decoding GenerationError.
    static ReportSection fromGenerated(const QJsonValue& content);
};

// Lines of UTF-8 text, joined with newlines: how the experiments write their fixed texts.
QString joinedLines(std::initializer_list<const char*> lines);

// The experiments' own classification of one log line; unlike the journal's item status it has a
// case for small items that stay out of the report.
enum class LineStatus { done, inProgress, issue, nextWeek, minor };

namespace LineStatusCodec {
QString name(LineStatus status);
// A choice among the five case names, in their order.
QJsonObject schema();
QJsonValue generatedContent(LineStatus status);
// The case of a generated case name; any other value fails with a decoding GenerationError
// ("Unexpected value \"…\" for LineStatus").
LineStatus fromGenerated(const QJsonValue& content);
} // namespace LineStatusCodec
