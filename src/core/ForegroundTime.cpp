/*
 * Adds up foreground seconds from app and window events, skipping any whose bundle ID is in the
 * system-apps table. SecondsMap keeps names and seconds in parallel lists, with a hash from name
 * to list position, so first-seen order survives. Each event adds to its application's total. Then
 * it adds either to its project's totals (overall and per application) or to the application's
 * outside-project total and, for window events only, to its cleaned window titles.
 */
#include "ForegroundTime.h"

#include "AppTables.h"
#include "WindowTitle.h"

void SecondsMap::add(const QString& name, double seconds)
{
    // A name already met only grows its total; its position in the order stays where it was.
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd()) {
        m_seconds[*found] += seconds;
        return;
    }
    // The position is taken before appending, so the third distinct name gets index 2, matching
    // its slot in both lists.
    m_index.insert(name, m_names.size());
    m_names.append(name);
    m_seconds.append(seconds);
}

double SecondsMap::value(const QString& name) const
{
    const auto found = m_index.constFind(name);
    return found == m_index.constEnd() ? 0.0 : m_seconds[*found];
}

bool SecondsMap::operator==(const SecondsMap& other) const
{
    // Names are unique in each map, so equal sizes plus every name of ours found with equal
    // seconds means the same set.
    if (m_names.size() != other.m_names.size())
        return false;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const auto found = other.m_index.constFind(m_names[i]);
        if (found == other.m_index.constEnd() || other.m_seconds[*found] != m_seconds[i])
            return false;
    }
    return true;
}

ForegroundTime::ForegroundTime(const QList<ActivityEvent>& events)
{
    const auto& systemApps = AppTables::systemApps();
    for (const auto& event : events) {
        if (event.kind != ActivityEvent::Kind::app && event.kind != ActivityEvent::Kind::window)
            continue;
        // An event without a bundle ID is looked up as an empty string.
        if (systemApps.contains(event.appBundleID.value_or(QString())))
            continue;

        // Milliseconds become fractional seconds, e.g. 90500 ms gives 90.5.
        const double seconds = event.start.msecsTo(event.end) / 1000.0;
        const QString app = event.appName ? *event.appName
            : event.appBundleID           ? *event.appBundleID
                                          : QStringLiteral("?");
        secondsByApp.add(app, seconds);

        if (event.projectHint) {
            // Lower-casing merges spellings such as "Foo" and "foo" into one key, while nameOfKey
            // keeps the first spelling shown.
            const QString key = event.projectHint->toLower();
            if (!nameOfKey.contains(key))
                nameOfKey.insert(key, *event.projectHint);
            secondsByProject.add(key, seconds);
            appsOfProject[key].add(app, seconds);
        } else {
            const QString key = app.toLower();
            if (!nameOfKey.contains(key))
                nameOfKey.insert(key, app);
            secondsOutsideProjects.add(key, seconds);
            if (event.kind == ActivityEvent::Kind::window)
                titlesOfApp[key].add(WindowTitle::clean(event.title.value_or(QString()), app), seconds);
        }
    }
}
