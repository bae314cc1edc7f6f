#pragma once

// A capture controller over an in-memory store, a fixed clock in a fixed zone, and AI engines that
// answer only when the test lets them: enough for daily-log editors and their views.

#include "FakeLanguageModel.h"

#include "FakeCaptureEnvironment.h"
#include "ai/AIError.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "screens/DailyLogEditor.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <coroutine>
#include <memory>
#include <time.h>
#include <utility>
#include <vector>

// A switch that pending fake requests wait on; opening it resumes them at once, in order.
class Latch {
public:
    bool isOpen = false;

    void open()
    {
        isOpen = true;
        const auto waiting = std::exchange(m_waiting, {});
        for (auto handle : waiting)
            handle.resume();
    }

    struct Awaiter {
        Latch* latch;
        bool await_ready() const noexcept { return latch->isOpen; }
        void await_suspend(std::coroutine_handle<> handle) { latch->m_waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };

    QCoro::Task<> wait() { co_await Awaiter { this }; }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

// An AI engine that records what it was asked and answers once its latch opens.
class LateEngine {
public:
    Latch latch;
    QList<QStringList> asked;
    std::function<QString(const QString&)> answer = [](const QString& line) { return line + QStringLiteral(" 함"); };
    bool fails = false;

    QCoro::Task<QStringList> respond(QStringList lines)
    {
        asked.append(lines);
        co_await latch.wait();
        if (fails)
            throw AIError::busy();
        QStringList result;
        for (const QString& line : lines)
            result.append(answer(line));
        co_return result;
    }
};

class DailyLogFixture {
public:
    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    QDateTime now;
    std::optional<EventStore> store; // a second handle on the controller's database
    std::unique_ptr<Capture> capture;
    std::unique_ptr<JournalReader> journal; // what the editors read the controller's journal through
    FakeLanguageModel model;
    LateEngine polisher;
    LateEngine translator;
    Latch refreshLatch;
    int refreshes = 0;

    static QDateTime at(int year, int month, int day, int hour = 12, int minute = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::systemTimeZone()).toUTC();
    }

    // Today is Wednesday 4 March 2026, 18:05 in Seoul.
    DailyLogFixture()
    {
        qputenv("HOME", folder.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        qputenv("XDG_CACHE_HOME", folder.filePath("cache").toUtf8());
        settings = std::make_unique<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        now = at(2026, 3, 4, 18, 5);
        store = EventStore::inMemory();
        model.available = true;
        refreshLatch.isOpen = true;
    }

    ~DailyLogFixture()
    {
        journal.reset();
        capture.reset();
    }

    static ActivityEvent note(const QDateTime& start, const QString& text)
    {
        return { start, start, ActivityEvent::Kind::note, {}, {}, text, {}, {} };
    }

    static ActivityEvent commit(const QDateTime& start, const QString& project, const QString& subject)
    {
        return { start, start, ActivityEvent::Kind::commit, {}, {}, subject, project,
            QStringLiteral("commit-") + subject };
    }

    // Starts the controller; events stored before this count as today's so far.
    Capture& start()
    {
        const CaptureEnvironment environment
            = fakeCaptureEnvironment([this] { return now; }, settings.get(), folder.filePath("data"));
        capture = std::make_unique<Capture>(store, environment);
        journal = captureJournal(*capture);
        return *capture;
    }

    // Starts the controller over a journal in a file that could not be opened (`reason`: another
    // program holds its lock); `store` is a handle on that file from now on, and the controller
    // opens it later with openJournal().
    Capture& startClosed(const QString& reason)
    {
        CaptureEnvironment environment
            = fakeCaptureEnvironment([this] { return now; }, settings.get(), folder.filePath("data"));
        store = EventStore::open(folder.filePath("closed.sqlite"));
        environment.prepared = PreparedJournal { folder.filePath("closed.sqlite"), now, {},
            JournalClosed {
                CaptureStatus::Failure::busy, QStringLiteral("저장소를 열지 못했습니다: ") + reason, reason } };
        capture = std::make_unique<Capture>(std::nullopt, environment);
        journal = captureJournal(*capture);
        return *capture;
    }

    // The other program lets go of the journal: the controller opens it as the user looks again,
    // stores what waited for it and hands it to the pages.
    bool openJournal()
    {
        capture->lookAgain();
        return QTest::qWaitFor([this] { return capture->store().has_value(); }, 20000);
    }

    DailyLogEditor::Environment environment()
    {
        DailyLogEditor::Environment environment;
        environment.clock = [this] { return now; };
        AIContext context;
        context.settings = settings.get();
        context.model = &model;
        environment.ai = context;
        environment.polish = [this](QStringList lines) { return polisher.respond(std::move(lines)); };
        environment.translate
            = [this](QStringList lines, ReportLanguage) { return translator.respond(std::move(lines)); };
        environment.refreshCommits = [this] { return refresh(); };
        return environment;
    }

    std::unique_ptr<DailyLogEditor> editor(const QDateTime& day)
    {
        if (!capture)
            start();
        return std::make_unique<DailyLogEditor>(*capture, *journal, capture->edits(), day, environment());
    }

    QCoro::Task<> refresh()
    {
        ++refreshes;
        co_await refreshLatch.wait();
    }

    std::optional<DailyLog> storedLog(const QString& day) { return store->log(day); }
};

inline QStringList textsOf(const QList<LogItem>& items)
{
    QStringList texts;
    for (const auto& item : items)
        texts.append(item.text);
    return texts;
}
