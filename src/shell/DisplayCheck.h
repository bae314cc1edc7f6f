#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace DisplayCheck {

// Why the windows could not be opened, as one sentence for the terminal: the toolkit would start
// on X11 (no other platform is asked for, and no Wayland session could give it one) and the X11
// display named by -display or DISPLAY cannot be reached. None when it can, or when another
// platform is asked for. The toolkit itself would abort there.
std::optional<QString> missingDisplay(const QStringList& arguments, const QProcessEnvironment& environment);
// A start without a display: a request for a running copy is handed over through its channel,
// which needs no display (status 0, or 1 when it was not taken); any other launch says
// `why` on standard error and ends with status 1. Nothing is made in the user's folders.
int runWithoutDisplay(int argc, char** argv, const QString& why);

} // namespace DisplayCheck
