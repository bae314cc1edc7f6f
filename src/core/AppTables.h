#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The application identifiers and names that the recording rules, the window-title cleaning and
// the foreground totals know, kept in one table. Each list holds the entries of the other desktop
// and, beside them, the spellings of the same applications on the Linux desktop (desktop-entry ids
// and WM_CLASS classes as the front-window layer reports them, and the browsers' title spellings).
namespace AppTables {

// Bundle ids never recorded: messengers and password managers.
const QSet<QString>& excludedApps();
// Bundle ids recorded without their window title: mail and team chat.
const QSet<QString>& appNameOnlyApps();
// Bundle ids of the desktop's own interface processes (shell, panels, lock screen, prompts).
const QSet<QString>& systemApps();
// Title fragments of a private-browsing window, in the order they are tried.
const QStringList& privateBrowsingMarkers();
// Title words excluded by default, in order.
const QStringList& excludedTitleWords();
// Application names recognised as browsers wherever they appear as a part of a window title.
const QSet<QString>& browserNames();
// Browser title endings joined with an em dash rather than " - " (Firefox on Linux); the part
// before the ending is the page's own title.
const QStringList& browserTitleSuffixes();

} // namespace AppTables
