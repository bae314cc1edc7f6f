#pragma once

#include <QObject>

// One key combination that reaches us whichever application is in front.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Claims the combination; false when that failed, for example because another application
    // already holds it. Calling it again after a success changes nothing.
    virtual bool registerKey() = 0;
    virtual bool isRegistered() const = 0;

Q_SIGNALS:
    void pressed();
};
