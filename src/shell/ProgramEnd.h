#pragma once

#include <QLoggingCategory>
#include <QString>

// The shell's log: the launch, the windows, the program's end.
Q_DECLARE_LOGGING_CATEGORY(shellLog)

class QCoreApplication;

// Why the program ends, said once in the log by whatever ends it: the quit button, a signal, a
// copy that handed its request over, a developer mode that finished, an update that started the
// new program. The roads no part of the program takes by itself are watched for and named too, so
// that no copy ever ends without a line saying why.
namespace ProgramEnd {

// Logs why the program is about to end (a warning for a failing status); the caller then ends the
// run loop its own way. Each road that ends the program says this once.
void say(const QString& why, int status = 0);

// Starts watching the application (once per process; a later call only forgets what was said):
// when no reason was given, the run loop ending (a quit event from the desktop's session manager or
// the toolkit, named as the session's end when the session manager asked to save first) and an
// exit() called outside the run loop (as Qt does when the X connection breaks) are each logged with
// what is known, once. It watches through the application's own signals, never through a filter
// of every event.
void watch(QCoreApplication& application);

// Whether a reason was given since the watch began.
bool said();

} // namespace ProgramEnd
