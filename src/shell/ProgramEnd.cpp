#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(shellLog, TALLYDAY_APP_ID ".shell")

namespace {

// Read by the exit handler, which may run on whatever thread called exit().
std::atomic<bool> reasonGiven = false;
std::atomic<bool> watching = false;

// Set when the desktop's session manager asked the program to save its work, as it does before it
// ends the session.
std::atomic<bool> sessionEnding = false;

void onExit()
{
    // Static objects may be gone by now: plain stdio only.
    if (watching.load() && !reasonGiven.exchange(true))
        std::fputs(TALLYDAY_APP_ID ".shell: the program ends outside its run loop: a library called exit() "
                                   "(Qt does so when the X connection breaks; its own line says so above)\n",
            stderr);
}

} // namespace

namespace ProgramEnd {

void say(const QString& why, int status)
{
    reasonGiven = true;
    if (status == 0)
        qCInfo(shellLog, "quitting: %s", qUtf8Printable(why));
    else
        qCWarning(shellLog, "quitting with status %d: %s", status, qUtf8Printable(why));
}

bool said()
{
    return reasonGiven.load();
}

void watch(QCoreApplication& application)
{
    reasonGiven = false;
    sessionEnding = false;
    if (watching.exchange(true))
        return;
    // The roads the program takes say why before they end the run loop; one that ends unexplained
    // was ended from outside: the quit that the session manager or the platform sends, which
    // reaches the application as a quit event, never through the program's own code.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [] {
        if (said())
            return;
        if (sessionEnding)
            say(QStringLiteral("the desktop session is ending (its session manager asked the program to save its "
                               "work, then to quit)"));
        else
            say(QStringLiteral("the desktop or the toolkit asked the program to quit (its session manager or the "
                               "platform ended it), or the run loop ended without a reason given by the program"));
    });
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(&application))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [] { sessionEnding = true; });
#endif
    std::atexit(onExit);
}

} // namespace ProgramEnd
