/*
 * Builds the journal read model's sources as closures over a QPointer to the controller, so each
 * falls back to an empty or default answer once the controller is destroyed. The reader gets the
 * store when it is built and gets it again each time journalOpened fires.
 */
#include "CaptureJournal.h"

#include "capture/Capture.h"

#include <QPointer>

std::function<RecordingPolicy()> capturePolicy(Capture* capture)
{
    return [controller = QPointer<Capture>(capture)] {
        // Read again at every call, so a policy changed later is seen.
        return controller ? controller->recorder().policy : RecordingPolicy();
    };
}

std::unique_ptr<JournalReader> captureJournal(Capture& capture, QObject* parent)
{
    QPointer<Capture> controller(&capture);
    JournalSources sources;
    sources.clock = [controller] { return controller ? controller->now() : QDateTime::currentDateTimeUtc(); };
    sources.today = [controller] { return controller ? controller->day() : QDateTime(); };
    // The parts Capture::eventsSoFar joins, shared rather than copied on the window's thread.
    sources.todaySoFar = [controller]() -> QList<QList<ActivityEvent>> {
        if (!controller)
            return {};
        // Handed over as three lists, stored events, meetings and the one in progress, for the
        // reader to join itself.
        return { controller->todayEvents(), controller->meetings(),
            controller->recorder().inProgress(controller->day(), controller->now()) };
    };
    sources.meetings = [controller](QDateTime from, QDateTime to) -> QCoro::Task<QList<ActivityEvent>> {
        // The controller is checked once, before the read starts; after the wait only the read's
        // own result is used.
        if (!controller)
            co_return {};
        auto reading = controller->calendarSource().readMeetings(from, to);
        co_return co_await reading;
    };
    sources.closed
        = [controller]() -> std::optional<QString> { return controller ? controller->journalClosed() : std::nullopt; };
    auto reader = std::make_unique<JournalReader>(capture.store(), capture.settings(), std::move(sources), parent);
    // A journal opened late (it was locked at the start) is read from then on.
    QObject::connect(&capture, &Capture::journalOpened, reader.get(), [controller, journal = reader.get()] {
        if (controller)
            journal->setStore(controller->store());
    });
    return reader;
}
