#pragma once

#include <QLoggingCategory>

// Checkpoints of the start, off unless asked for (QT_LOGGING_RULES="app.tallyday.Tallyday.startup.debug=true"
// with QT_MESSAGE_PATTERN="%{time process} %{message}" gives the seconds since the process began).
Q_DECLARE_LOGGING_CATEGORY(startupLog)
