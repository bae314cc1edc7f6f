#pragma once

#include <QObject>

// The session's screen lock and the machine's sleep, as they happen.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void screenLocked();
    void screenUnlocked();
    void willSleep();
    void didWake();
};
