#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

// The user defaults of this test process live in a folder of their own, so the self-test's runs read
// and restore only what a test put there.
struct SelftestSettings {
    QTemporaryDir folder;

    void begin()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("app.tallyday.Tallyday.tests"));
        QCoreApplication::setApplicationName(QStringLiteral("Selftest"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }
};
