#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One look at the window in front: which application owns it and what its title says. There is no
// document on this platform, so none is reported.
struct FrontWindowSample {
    QString bundleID; // the application's canonical identifier (see ApplicationIdentity)
    QString name;
    std::optional<QString> title; // absent when the window has none or it is empty
    qint64 pid = 0; // 0 when the window does not tell
    bool ownProcess = false; // the window belongs to this very process

    bool operator==(const FrontWindowSample&) const = default;
};

// Where the capture learns the front window from. Reports nothing (and never fails) when the
// desktop cannot be read.
class FrontWindowSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The front window now; none when no window of an application is in front (the desktop, a
    // panel or dock, a lock screen) or the desktop cannot be read.
    virtual std::optional<FrontWindowSample> frontWindow() = 0;
    // Whether window titles can be read at all.
    virtual bool hasTitlePermission() = 0;

Q_SIGNALS:
    // Another window became the active one.
    void applicationActivated();
};
