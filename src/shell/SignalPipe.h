#pragma once

// SIGTERM, SIGINT and SIGHUP end the run loop normally, so the open event is stored on the way
// out. The handler goes in before the application object is made (a signal that comes while
// the toolkit starts waits in a pipe); the pipe is read once the application exists and its
// run loop turns.
namespace SignalPipe {

void handleTerminationSignals();
void readTerminationSignals();
// The first of those signals that arrived, or 0.
int stopSignal();

} // namespace SignalPipe
