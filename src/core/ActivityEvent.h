#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One recorded activity of the user's day. Moments (commits, file changes, notes, agent events)
// have end == start. The value has no identity of its own: the store recognises a repeated capture
// of the same object only by externalID.
struct ActivityEvent {
    enum class Kind { app, window, calendar, commit, file, note, idle, agent, task };

    QDateTime start;
    QDateTime end;
    Kind kind = Kind::app;
    std::optional<QString> appBundleID;
    std::optional<QString> appName;
    std::optional<QString> title;
    std::optional<QString> projectHint;
    std::optional<QString> externalID;

    bool operator==(const ActivityEvent&) const = default;

    // The application as time in front is counted under it: its name, else its identifier,
    // else "?".
    QString shownAppName() const;

    // The stored word of a kind, which is also its JSON value and its value in the store.
    static QString word(Kind kind);
    // What this program records itself (stretches, notes, file changes), and so exists nowhere
    // else until it is stored; commits, meetings, agent rounds and tasks come from a source that
    // offers them again.
    static bool recordedHere(Kind kind);
    // Exactly the nine stored words, case-sensitive; anything else gives nothing.
    static std::optional<Kind> kindFromWord(const QString& word);
    static std::optional<Kind> kindFromWord(QByteArrayView word);

    // Dates as ISO-8601 UTC with whole seconds; absent texts leave their keys out.
    QJsonObject toJson() const;
    static ActivityEvent fromJson(const QJsonObject& object); // throws DecodingError
};

// Every member moves by its bytes alone (Qt's dates and texts are relocatable, and an optional
// only adds a flag beside its value), so lists of events grow by moving memory, not element by
// element: the sessionizer appends tens of thousands of them for a heavy week's statistics.
Q_DECLARE_TYPEINFO(ActivityEvent, Q_RELOCATABLE_TYPE);

inline size_t qHash(ActivityEvent::Kind kind, size_t seed = 0)
{
    return qHash(ActivityEvent::word(kind), seed);
}

// A stretch of work made by the sessionizer.
struct WorkBlock {
    struct Flow {
        enum class Case { project, app, meeting, agent };
        Case kind = Case::app;
        QString name;

        static Flow project(const QString& name) { return { Case::project, name }; }
        static Flow app(const QString& name) { return { Case::app, name }; }
        static Flow meeting(const QString& name) { return { Case::meeting, name }; }
        static Flow agent(const QString& name) { return { Case::agent, name }; }

        bool operator==(const Flow&) const = default;
    };

    Flow flow;
    QDateTime start;
    QDateTime end;
    QList<ActivityEvent> events;

    bool operator==(const WorkBlock&) const = default;
};

Q_DECLARE_TYPEINFO(WorkBlock::Flow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(WorkBlock, Q_RELOCATABLE_TYPE);

inline size_t qHash(const WorkBlock::Flow& flow, size_t seed = 0)
{
    return qHashMulti(seed, int(flow.kind), flow.name);
}
