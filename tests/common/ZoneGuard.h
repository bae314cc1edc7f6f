#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Puts the process in a local time zone (TZ) for as long as it lives and restores the zone before
// it afterwards. A TZ that was not set is unset again: set to an empty text it would mean UTC.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
        : m_wasSet(qEnvironmentVariableIsSet("TZ"))
        , m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }

    ~ZoneGuard()
    {
        if (m_wasSet)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }

    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool m_wasSet;
    QByteArray m_before;
};
