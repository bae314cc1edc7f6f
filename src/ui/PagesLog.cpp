/*
 * Defines pagesLog under the app-id-prefixed name, showing warnings and above by default.
 */
#include "PagesLog.h"

Q_LOGGING_CATEGORY(pagesLog, TALLYDAY_APP_ID ".pages", QtWarningMsg)
