#pragma once

#include <QLoggingCategory>

// Failures the capture controller gets over without showing them: one line each, naming what
// failed and the error's own description, never a title, a note or a token.
Q_DECLARE_LOGGING_CATEGORY(captureLog)
