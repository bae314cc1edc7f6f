#pragma once

#include <QString>

// The application identifier names the data folder, the settings, the secret-service item,
// the log categories and the single-instance channel.
namespace AppIdentity {
inline QString identifier()
{
    return QStringLiteral(TALLYDAY_APP_ID);
}
} // namespace AppIdentity
