#pragma once

#include "ActivityEvent.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Seconds per name that remembers the order in which names were first met, so that a choice
// between equal amounts always falls on the name seen first.
class SecondsMap {
public:
    void add(const QString& name, double seconds);
    bool contains(const QString& name) const { return m_index.contains(name); }
    double value(const QString& name) const;
    const QStringList& names() const { return m_names; } // in order of first appearance
    qsizetype size() const { return m_names.size(); }
    bool isEmpty() const { return m_names.isEmpty(); }

    // Equal when both hold the same names with the same seconds, whatever their order.
    bool operator==(const SecondsMap& other) const;

private:
    QStringList m_names;
    QList<double> m_seconds;
    QHash<QString, qsizetype> m_index;
};

// Foreground seconds of a list of app and window events per application, per project and per
// application outside projects, with the cleaned window titles per application. System
// applications are not counted. Group keys are lower-cased project hints or application names.
struct ForegroundTime {
    QHash<QString, QString> nameOfKey; // group key → first spelling met
    SecondsMap secondsByProject; // project key → seconds
    SecondsMap secondsOutsideProjects; // application key → seconds
    SecondsMap secondsByApp; // application name (as recorded) → seconds
    QHash<QString, SecondsMap> appsOfProject; // project key → application name → seconds
    QHash<QString, SecondsMap> titlesOfApp; // application key → cleaned title → seconds

    ForegroundTime() = default;
    explicit ForegroundTime(const QList<ActivityEvent>& events);

    bool operator==(const ForegroundTime&) const = default;
};
