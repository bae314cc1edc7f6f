#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(endLog, TALLYDAY_APP_ID ".shell")

namespace {

// Read by the exit handler, which may run on whatever thread called exit().
std::atomic<bool> reasonGiven = false;
std::atomic<bool> watching = false;

// A quit event reaches the application only through Qt: the quit button's and a signal's reasons
// were given before they asked for it, so one that arrives unexplained came from outside the program.
class QuitWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !ProgramEnd::said())
            ProgramEnd::say(QStringLiteral("the desktop or the toolkit asked the program to quit (the session is "
                                           "ending, or its session manager or the platform ended it)"));
        return false;
    }
};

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
        qCInfo(endLog, "quitting: %s", qUtf8Printable(why));
    else
        qCWarning(endLog, "quitting with status %d: %s", status, qUtf8Printable(why));
}

bool said()
{
    return reasonGiven.load();
}

void watch(QCoreApplication& application)
{
    reasonGiven = false;
    if (watching.exchange(true))
        return;
    application.installEventFilter(new QuitWatch(&application));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [] {
        if (!said())
            say(QStringLiteral("the run loop ended without a reason given by the program"));
    });
    std::atexit(onExit);
}

} // namespace ProgramEnd
