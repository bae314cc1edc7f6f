#pragma once

#include "capture/Capture.h"
#include "core/Clock.h"
#include "shell/LaunchSettings.h"
#include "shell/PageFactories.h"
#include "ui/Screen.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DesktopNotifications;
class JournalLock;
class QTimer;
class NetworkGate;
class Notifier;
class SingleInstance;
class Updater;

// Owns the capture controller, the notifier and the update service for the life of the process,
// and runs the launch: a developer-mode run, a test host, a second instance that hands its page
// over, or the primary instance that starts everything.
class AppController : public QObject {
    Q_OBJECT
public:
    // `refused`: an ordinary launch that may not record (the journal's lock cannot be taken, or
    // another copy that cannot be reached records), which says why and quits.
    enum class RunKind { developerMode, testHost, secondInstance, primary, refused };

    struct Environment {
        QStringList arguments;
        QSettings* settings = nullptr; // the user's settings; the application's own when null
        QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        // The capture controller's store (the default store when none) and its surroundings.
        std::optional<EventStore> store;
        CaptureEnvironment capture;
        // The hand-over channel's name; the application identifier + ".show" when empty.
        QString instanceName;
        DesktopNotifications* notifications = nullptr;
        Clock clock;
        // Ends the process's run loop; QCoreApplication::exit when empty.
        std::function<void(int code)> quit;
        PageFactories pages = PageFactories::standard();
        // Runs the developer mode named by the launch setting `spike` (the mode text, the capture
        // controller, the launch settings). The modes live above the shell, so the program hands
        // them in; without a runner a developer-mode launch only quits. A mode that throws ends
        // the program with a failing status.
        std::function<QCoro::Task<>(QString mode, Capture* capture, LaunchSettings launch)> developerModes;
        // Hands a sign-in's redirect URL to the sign-in waiting for it; false when none waits. The
        // process's web sign-in when empty.
        std::function<bool(const QUrl&)> signInCallback;
        // Tells the user that this copy does not record, why and what to do (`notice`, Korean),
        // and calls `read` once they closed it; the program ends then. Without one only the log
        // says it and the program ends at once.
        std::function<void(const QString& notice, std::function<void()> read)> tellUser;
    };

    explicit AppController(Environment environment, QObject* parent = nullptr);
    ~AppController() override;

    // The hand-over channel and its name.
    static QString showRequest();
    // What a launch hands a running copy: the sign-in redirect among its arguments, else the page
    // it asks for (the daily page when none).
    static QJsonObject handOverMessage(const QStringList& arguments, const LaunchSettings& launch);

    // False for a developer-mode run, a test host, a launch that did not get the instance lock and
    // one that may not record.
    bool isPrimaryInstance() const;
    // Why this launch may not record; none when it may (or is no ordinary launch).
    const std::optional<QString>& refusal() const { return m_refusal; }
    // What the user is told of it: why, and what to remove or do.
    const std::optional<QString>& refusalNotice() const { return m_refusalNotice; }
    // How often the copy that records looks whether its locks still guard their files.
    static constexpr int lockCheckMs = 5000;
    // Looks whether the locks this copy holds still guard the journal: a lock file removed or
    // replaced is made and taken again; when another copy took it meanwhile this copy stops
    // recording and says so. Never two recorders of one journal.
    void checkLocks();
    // The redirect URL a launch was given as its one plain argument (`tallyday <URL>`, as the
    // desktop starts the program for a sign-in's redirect); none when there is none.
    static std::optional<QUrl> callbackArgument(const QStringList& arguments);

    // A page name, or daily for none and any text that is no page name.
    static Screen screen(const std::optional<QString>& name);

    void show(Screen screen);

    // A launch that hands over to a running copy never opens the store: it has no capture controller.
    // The copy that records and opens the journal in the data folder has none until the journal is
    // ready (`ready`), which comes after its tray icon.
    Capture& capture() { return *m_capture; }
    bool hasCapture() const { return m_capture != nullptr; }
    // Made with the capture controller.
    Updater& updater() { return *m_updater; }
    Notifier& notifier();
    bool hasNotifier() const { return m_notifier != nullptr; }
    std::optional<RunKind> runKind() const { return m_runKind; }
    SingleInstance* instance() const { return m_instance.get(); }
    const PageFactories& pages() const { return m_environment.pages; }

    void launch();
    // The application was opened again: without a visible window the daily page opens.
    bool reopen(bool hasVisibleWindows);
    // Stops capture, which closes and stores the open event.
    void shutDown();

Q_SIGNALS:
    // Launching found this copy to be the one that records; emitted before the journal is ready,
    // recording and the rest of the launch start, so that the tray icon can appear first.
    void launchingAsPrimary();
    // The capture controller and the update service exist (at once for a launch handed a store
    // or one that hands over; once the journal was prepared for the copy that records).
    void ready();
    // A later launch handed a page over; the page is shown, in front, right after.
    void handedOver();
    // The developer mode's run returned (just before the application quits).
    void developerModeFinished();

private:
    // Run by a test host (its environment names a test configuration): the tests drive the program.
    bool isTestHost() const;
    void makeCapture(std::optional<PreparedJournal> prepared);
    void makeUpdater();
    // The launch of the copy that records, from the moment its capture controller exists.
    void startPrimary();
    QCoro::Task<> startPrimaryWhenReady();
    // Takes the journal's lock before the journal in the data folder is opened; settles whether
    // this launch records, hands over or is refused.
    void takeJournalLock();
    // Ends the run loop with `code`, the log saying why.
    void quit(int code, const QString& why);
    // Tells the user `notice` (when the program can) and then quits with status 1.
    void quitTelling(const QString& notice, const QString& why);
    // The journal a developer mode works on: a copy of the user's (or an empty one for the modes
    // that bring their own), so that no mode writes into the user's journal; none when the copy
    // failed.
    std::optional<EventStore> developerJournal(const QString& mode);
    void onMessage(const QJsonObject& message);
    void deliverCallback(const QUrl& url);

    Environment m_environment;
    std::unique_ptr<QSettings> m_ownSettings;
    QSettings* m_settings;
    LaunchSettings m_launch;
    // The instance lock and then the journal's lock are declared before the capture controller: the
    // journal is closed before its lock goes, and the journal's lock goes before the instance lock,
    // so a copy that gets the instance lock of one that ended finds the journal's lock free.
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<JournalLock> m_journalLock;
    std::optional<QString> m_refusal;
    std::optional<QString> m_refusalNotice;
    QTimer* m_lockCheck = nullptr;
    // Declared before the capture controller, which has the copy open until it goes.
    std::unique_ptr<QTemporaryDir> m_journalCopy;
    std::optional<QString> m_journalCopyError;
    std::unique_ptr<Capture> m_capture;
    // The journal being prepared on a worker thread while the tray icon comes up; invalid when the
    // capture controller was made at once.
    QFuture<PreparedJournal> m_preparing;
    NetworkGate* m_gate = nullptr;
    std::unique_ptr<Updater> m_updater;
    Notifier* m_notifier = nullptr;
    std::optional<RunKind> m_runKind;
    bool m_terminated = false;
    bool m_handsOver = false;
    // Another copy holds the journal's lock: it records, and takes this launch's request if its
    // channel answers.
    bool m_journalHeldElsewhere = false;
    // A store handed in, the instance lock unusable and no other copy answering: this copy records.
    bool m_primaryWithoutLock = false;
    std::optional<QUrl> m_callback;
};
