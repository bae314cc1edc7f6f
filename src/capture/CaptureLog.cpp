/*
 * Defines the capture logging category, named from the application ID.
 */
#include "CaptureLog.h"

Q_LOGGING_CATEGORY(captureLog, TALLYDAY_APP_ID ".capture")
