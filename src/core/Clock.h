#pragma once

#include <QDateTime>

#include <functional>

// Whatever reads the time takes a Clock, so that tests can set the instant. It answers in UTC.
using Clock = std::function<QDateTime()>;

// The machine's clock; what a component uses when it is given none.
inline Clock systemClock()
{
    return &QDateTime::currentDateTimeUtc;
}
