#include "ForegroundTime.h"

#include "AppTables.h"
#include "WindowTitle.h"

void SecondsMap::add(const QString& name, double seconds)
{
    const auto found = index_.constFind(name);
    if (found != index_.constEnd()) {
        seconds_[*found] += seconds;
        return;
    }
    index_.insert(name, names_.size());
    names_.append(name);
    seconds_.append(seconds);
}

double SecondsMap::value(const QString& name) const
{
    const auto found = index_.constFind(name);
    return found == index_.constEnd() ? 0.0 : seconds_[*found];
}

bool SecondsMap::operator==(const SecondsMap& other) const
{
    if (names_.size() != other.names_.size())
        return false;
    for (qsizetype i = 0; i < names_.size(); ++i) {
        const auto found = other.index_.constFind(names_[i]);
        if (found == other.index_.constEnd() || other.seconds_[*found] != seconds_[i])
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
        if (systemApps.contains(event.appBundleID.value_or(QString())))
            continue;

        const double seconds = event.start.msecsTo(event.end) / 1000.0;
        const QString app = event.appName ? *event.appName
            : event.appBundleID           ? *event.appBundleID
                                          : QStringLiteral("?");
        secondsByApp.add(app, seconds);

        if (event.projectHint) {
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
