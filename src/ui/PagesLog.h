#pragma once

#include <QLoggingCategory>

// How long the pages and the windows holding them take to build, load and paint, and how long the
// window's thread stood still meanwhile; off unless asked for
// (QT_LOGGING_RULES="app.tallyday.Tallyday.pages.debug=true").
Q_DECLARE_LOGGING_CATEGORY(pagesLog)
