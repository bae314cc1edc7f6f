#include "AccountServices.h"

Q_LOGGING_CATEGORY(atlassianLog, TALLYDAY_APP_ID ".atlassian")
