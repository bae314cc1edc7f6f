#pragma once

#include "core/ActivityEvent.h"
#include "core/DailyLog.h"
#include "core/WeeklyReport.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

class QPixmap;
class QWidget;

// The showcase: a fictional work week in in-memory stores, and the main views rendered over it to
// PNG files in the light and the dark appearance. Nothing of the user's journal is read or changed.
class Showcase {
public:
    struct App {
        QString bundleID;
        QString name;
        bool operator==(const App&) const = default;
    };

    static const App xcode;
    static const App figma;
    static const App chrome;
    static const App keynote;
    static const App code;
    static const App mail;

    // The lines of each sample day's confirmed log (variant 0 = Monday ... 4 = Friday).
    static const QList<QList<std::pair<QString, ItemStatus>>>& logs();
    // The sample company's report sections.
    static const QList<StyleProfile::Section>& company();
    // The sample style profile: the company's sections under the standard title, " · " bullets.
    static StyleProfile profile();

    // hh:mm:00 of the given day in the local zone, as UTC.
    static QDateTime at(const QDateTime& day, int hour, int minute);

    // A sample work day: window events with their interruptions, two commits, the issue event
    // (not on Friday), eight agent events, and on Friday a note and a document. Not sorted by time.
    static QList<ActivityEvent> workday(const QDateTime& day, int variant);
    // The day's sample meeting, or none.
    static QList<ActivityEvent> meetings(const QDateTime& day, int variant);

    // The Monday (local midnight) of the week the showcase shows at `now`: this week from Friday on,
    // else the previous one.
    static QDateTime showcaseMonday(const QDateTime& now);

    // The developer mode "showcase": ten PNG files, or "showcase-error.txt" when the stores cannot
    // be filled. "statsPeriod" holds what it held before when it returns.
    static QCoro::Task<> run(QString outputDir);

    // Renders a view off screen into a PNG file; `size` none fits the height to a 340-point width.
    // The view is deleted afterwards. Failures leave the file out.
    static QCoro::Task<> render(
        QWidget* view, std::optional<QSizeF> size, bool dark, std::chrono::milliseconds wait, QString file);

    // Writes `picture` whole to `file` as PNG (saveToFile, with `permissions` when given); why it
    // failed, none when the file is in place.
    static std::optional<QString> savePicture(const QPixmap& picture, const QString& file,
        std::optional<QFileDevice::Permissions> permissions = std::nullopt);
};
