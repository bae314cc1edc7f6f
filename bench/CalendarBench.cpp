#include "BenchMain.h"
#include "capture/CalendarReader.h"
#include "capture/CalendarSource.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

// Reading a calendar folder the way the tick does (the asynchronous read of one day, parsed on the
// calendar's worker threads), with one hostile or heavy file in it: components nested 20,000,
// 50,000 or 100,000 deep, a 30 MB file of short events, 3,000 small files, or a 10.5 MB export of
// 9,000 meetings over five years. The counters give the
// process's peak resident memory and what it still holds after the read. Run one case per process
// (--benchmark_filter), since the peak only grows.
namespace {

QByteArray event(int i)
{
    return "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i)
        + "\r\nSUMMARY:회의\r\nDTSTART:20250310T010000Z\r\nDTEND:20250310T020000Z\r\nRRULE:FREQ=DAILY\r\nEND:"
          "VEVENT\r\n";
}

QByteArray calendar(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n";
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

long residentKB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void readFolder(benchmark::State& state, const std::function<void(const QString&)>& fill)
{
    QTemporaryDir home;
    // Nothing of the real home is read (git's address).
    qputenv("HOME", home.path().toUtf8());
    const QString folder = home.filePath(QStringLiteral("calendars"));
    QDir().mkpath(folder);
    fill(folder);
    QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("calendarFolder"), folder);
    settings.setValue(QStringLiteral("calendarAddresses"), QStringList { QStringLiteral("me@example.com") });
    const QDateTime from(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());
    qsizetype meetings = 0;
    for (auto _ : state) {
        CalendarSource source(&settings);
        source.setFileBudget(std::chrono::milliseconds(60000));
        meetings = QCoro::waitFor(source.readMeetings(from, from.addDays(1))).size();
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["meetings"] = double(meetings);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024;
    state.counters["afterMB"] = double(residentKB()) / 1024;
}

void nested(benchmark::State& state)
{
    readFolder(state, [&](const QString& folder) {
        const int depth = int(state.range(0));
        write(folder + QStringLiteral("/nested.ics"),
            calendar(QByteArray("BEGIN:VEVENT\r\n").repeated(depth) + event(0)
                + QByteArray("END:VEVENT\r\n").repeated(depth)));
    });
}
BENCHMARK(nested)->Arg(20000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void thirtyMegabytes(benchmark::State& state)
{
    readFolder(state, [](const QString& folder) {
        QByteArray body;
        for (int i = 0; body.size() < 30 * 1024 * 1024; ++i)
            body += event(i);
        write(folder + QStringLiteral("/large.ics"), calendar(body));
    });
}
BENCHMARK(thirtyMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond);

void manyFiles(benchmark::State& state)
{
    readFolder(state, [](const QString& folder) {
        QDir().mkpath(folder + QStringLiteral("/team"));
        for (int i = 0; i < 3000; ++i)
            write(folder + QStringLiteral("/team/%1.ics").arg(i), calendar(event(i)));
    });
}
BENCHMARK(manyFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

// A multi-year export of a busy account as Google writes it: 9,000 meetings of about 1.1 KB each
// (attendees, a description, a link), one every five hours from April 2020 on, 10.5 MB in all. Before
// the reader took only what the asked days need from the text, such a file was refused whole.
void longExport(benchmark::State& state)
{
    readFolder(state, [](const QString& folder) {
        QByteArray body;
        const QDateTime first(QDate(2020, 4, 1), QTime(0, 0), QTimeZone::utc());
        const QByteArray description
            = "DESCRIPTION:" + QByteArray("안건과 참석자\\, 회의실 링크 ").repeated(24) + "\r\n";
        for (int i = 0; i < 9000; ++i) {
            const QDateTime start = first.addSecs(qint64(i) * 5 * 3600);
            body += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(i) + "@google.com\r\nSUMMARY:회의 "
                + QByteArray::number(i)
                + "\r\nDTSTART:" + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\r\nDTEND:"
                + start.addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\r\n" + description
                + "ATTENDEE;CN=Kim;PARTSTAT=ACCEPTED:mailto:kim@example.com\r\n"
                  "ATTENDEE;CN=Lee;PARTSTAT=NEEDS-ACTION:mailto:lee@example.com\r\n"
                  "LOCATION:https://meet.google.com/abc-defg-hij\r\nSTATUS:CONFIRMED\r\nEND:VEVENT\r\n";
        }
        write(folder + QStringLiteral("/export.ics"), calendar(body));
    });
}
BENCHMARK(longExport)->Iterations(1)->Unit(benchmark::kMillisecond);

// A week's page: the seven days' meetings of a 0.5 MB calendar (a year of 3,000 meetings, one in
// twenty weekly) through the synchronous read that a past day's events use, by one calendar source
// (each file parsed once and kept) and, for comparison, by a new source for each day (each day
// parses every file, as before the cache).
void week(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString folder = home.filePath(QStringLiteral("calendars"));
    QDir().mkpath(folder);
    QByteArray body;
    const QDateTime first(QDate(2024, 9, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < 3000; ++i) {
        const QDateTime start = first.addSecs(qint64(i) * 3 * 3600);
        const QByteArray at = start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        const QByteArray end = start.addSecs(1800).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        body += "BEGIN:VEVENT\r\nUID:w" + QByteArray::number(i) + "\r\nSUMMARY:회의 " + QByteArray::number(i)
            + "\r\nDESCRIPTION:안건과 참석자\r\nDTSTART:" + at + "\r\nDTEND:" + end + "\r\n"
            + (i % 20 == 0 ? "RRULE:FREQ=WEEKLY\r\n" : "") + "END:VEVENT\r\n";
    }
    write(folder + QStringLiteral("/work.ics"), calendar(body));
    QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("calendarFolder"), folder);
    const QDateTime monday(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());
    const bool shared = state.range(0) == 1;
    for (auto _ : state) {
        CalendarSource source(&settings);
        for (int day = 0; day < 7; ++day) {
            CalendarSource perDay(&settings);
            CalendarSource& reader = shared ? source : perDay;
            benchmark::DoNotOptimize(reader.meetings(monday.addDays(day), monday.addDays(day + 1)));
        }
    }
}
BENCHMARK(week)->ArgName("oneSource")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The calendar files that once hung the reader (tests/capture/hostile-calendars), each read on its
// own as the tick's worker reads a file, under the 2-second bound per file that the fuzzing test
// sets: the slowest file's time, and how many were left out over the bound. Every file used to be
// read within 3.5 s (the bound and its slack) in the test itself.
void hostileReproducers(benchmark::State& state)
{
    QStringList paths;
    const QDir folder(QStringLiteral(TALLYDAY_HOSTILE_CALENDARS));
    for (const QString& name : folder.entryList({ QStringLiteral("*.ics") }, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    const QDateTime from(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());
    CalendarReadLimits limits;
    limits.budget = std::chrono::milliseconds(2000);
    double slowestMs = 0;
    int leftOut = 0;
    for (auto _ : state) {
        leftOut = 0;
        for (const QString& path : paths) {
            const auto began = std::chrono::steady_clock::now();
            const CalendarReader::Result read = CalendarReader::readFile(path, from, from.addDays(1), {}, limits);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
            slowestMs = std::max(slowestMs, took.count());
            leftOut += read.outcome == CalendarReader::Outcome::read ? 0 : 1;
        }
    }
    state.counters["files"] = double(paths.size());
    state.counters["slowestMs"] = slowestMs;
    state.counters["leftOut"] = double(leftOut);
}
BENCHMARK(hostileReproducers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
