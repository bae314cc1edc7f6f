/*
 * Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the run loop through a socket pair: the
 * handler only writes the signal's number as one byte, and a socket notifier on the read end,
 * inside the run loop, records the first signal, logs it and quits. handleTerminationSignals must
 * run first; readTerminationSignals succeeds only once the application object exists.
 */
#include "shell/SignalPipe.h"

#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is read by the run loop, 1 written by the handler; -1 until the pair is made.
int signalPipe[2] = { -1, -1 };
// 0 until a signal is read.
int receivedSignal = 0;

void onSignal(int signal)
{
    // Only async-signal-safe work here: the number goes through the pipe to the run loop.
    const char byte = char(signal);
    // Nothing useful can be done in a handler if the write fails.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

namespace SignalPipe {

void handleTerminationSignals()
{
    // A second call changes nothing.
    if (signalPipe[0] >= 0)
        return;
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
    // Without an application yet this returns at once, and must be called again later.
    readTerminationSignals();
}

void readTerminationSignals()
{
    // Keeps a second call from adding a second notifier on the same socket.
    static bool reading = false;
    if (signalPipe[0] < 0 || reading || !QCoreApplication::instance())
        return;
    reading = true;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1)
            return;
        // Only the first is kept: SIGINT then SIGTERM leaves SIGINT's number for stopSignal.
        if (receivedSignal == 0)
            receivedSignal = byte;
        // A number with no known abbreviation gives null, shown as "?".
        const char* name = sigabbrev_np(byte);
        ProgramEnd::say(
            QStringLiteral("signal %1 (SIG%2) received").arg(int(byte)).arg(QLatin1String(name ? name : "?")));
        QCoreApplication::quit();
    });
}

int stopSignal()
{
    return receivedSignal;
}

} // namespace SignalPipe
