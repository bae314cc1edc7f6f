#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the capture may record and when. Stored as JSON under "recordingPolicy" with the five
// keys the user can change; the system applications, private-browsing markers, pause end and
// zone are never stored and take their defaults after a read.
struct RecordingPolicy {
    // Minutes after midnight, lower bound included, upper bound excluded.
    struct MinuteRange {
        int lower = 0;
        int upper = 0;
        bool operator==(const MinuteRange&) const = default;
    };

    QSet<QString> excludedApps;
    QSet<QString> appNameOnlyApps;
    QSet<QString> systemApps;
    QStringList privateBrowsingMarkers;
    QStringList excludedTitleWords;
    QSet<int> workDays; // 1 = Sunday, 2 = Monday, …, 7 = Saturday
    MinuteRange workMinutes;
    std::optional<QDateTime> pausedUntil;
    QTimeZone zone; // the zone in which weekday, hour and minute are taken

    // The default policy: Monday to Friday, 08:00 to 21:00, the default lists.
    RecordingPolicy();

    bool operator==(const RecordingPolicy&) const = default;

    bool allows(const QDateTime& at) const;
    // "월~금 8:00–21:00"
    QString hoursText() const;
    // The settings field's comma-separated words, trimmed, empty ones dropped.
    static QStringList titleWords(const QString& text);

    QJsonObject toJson() const;
    static RecordingPolicy fromJson(const QJsonObject& object); // throws DecodingError
    // Each field on its own: a field that cannot be read, or holds a day that is no weekday, a
    // minute outside the day or an empty stretch of it, keeps its default as a whole and is named in
    // `fellBack` ("workMinutes: …"), so a bad number never costs the user's exclusions.
    static RecordingPolicy fromJson(const QJsonObject& object, QStringList& fellBack);
    // The same from the stored bytes, numbers JSON has no spelling for (NaN, Infinity, 1e400)
    // read as values that fail alone. Throws DecodingError only when no object can be read.
    static RecordingPolicy decode(const QByteArray& data, QStringList& fellBack);
    QByteArray encode() const;
    static RecordingPolicy decode(const QByteArray& data); // throws DecodingError
};
