#pragma once

#include <QSet>
#include <QString>

// Window titles without the noise that applications and browsers add to them.
struct WindowTitle {
    // Names recognised as browsers wherever they appear as a part of a title (exact match).
    static const QSet<QString>& browserNames();

    // The title without the trailing application or browser name and the tab-group note; a bare
    // address without blanks is reduced to its host.
    static QString clean(const QString& title, const QString& app);
};
