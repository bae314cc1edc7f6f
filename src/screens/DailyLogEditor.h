#pragma once

#include "ai/AIContext.h"
#include "ai/ReportLanguage.h"
#include "core/Clock.h"
#include "core/DailyLog.h"
#include "core/EventStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Capture;
class JournalEdits;
class JournalReader;
class QSettings;
struct WaitingLog;

// What the editor reaches besides the capture controller and the journal. Left empty, each part
// is the real one: the journal's clock, the AI engines of the settings (on-device model, secret
// store, request gate) and the controller's git refresh.
struct DailyLogEditorEnvironment {
    using PolishFunction = std::function<QCoro::Task<QStringList>(QStringList lines)>;
    using TranslateFunction = std::function<QCoro::Task<QStringList>(QStringList lines, ReportLanguage language)>;

    Clock clock;
    std::optional<AIContext> ai;
    // Stand-ins for the engines' polishing and translation (the showcase and tests answer
    // with them); they still go through the editor's own rules.
    PolishFunction polish;
    TranslateFunction translate;
    std::function<QCoro::Task<>()> refreshCommits;
};

// The model behind the daily page and the popover's evening editor: one day's work log at a time.
// It loads the stored log or drafts one from the day's records, keeps a line's status in step with
// its text until the user picks one, saves every change at once but never over a log that another
// editor changed since this one last read or wrote it, takes the other editor's lines as soon as it
// saves them, and runs the AI actions (polish with one level of undo, automatic translation of
// English commit subjects).
//
// The views call save() after every change of `log` (logChanged); confirm() saves by itself.
class DailyLogEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime day READ day NOTIFY dayChanged)
    Q_PROPERTY(DailyLog log READ log WRITE setLog NOTIFY logChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool polishing READ polishing NOTIFY polishingChanged)
    Q_PROPERTY(std::optional<QList<LogItem>> beforePolish READ beforePolish NOTIFY beforePolishChanged)
    Q_PROPERTY(std::optional<QString> aiMessage READ aiMessage NOTIFY aiMessageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> readFailure READ readFailure NOTIFY readFailureChanged)

public:
    using PolishFunction = DailyLogEditorEnvironment::PolishFunction;
    using TranslateFunction = DailyLogEditorEnvironment::TranslateFunction;
    using Environment = DailyLogEditorEnvironment;

    static const QString changedElsewhereMessage;
    // Lines that waited went in after a stored log that had changed meanwhile.
    static const QString mergedMessage;
    // Why lines typed on a day whose stored log cannot be read were not saved, and what becomes of
    // them; `keptNowhere`: no file could keep them either, so a quit loses them.
    static const QString notSavedOverMessage;
    static QString notSavedOverMessageFor(bool keptNowhere);
    // The read failure of a day whose stored log cannot be read.
    static const QString unreadableLogMessage;
    // The same for a stored log some of whose lines can be read: `unreadable` holds the text of each
    // line that cannot (blank for a line without one); none: not even its lines can be told apart.
    static QString unreadableLogMessageFor(const QStringList& unreadable);
    // Why 확정 on such a day with no line typed did nothing.
    static const QString notConfirmedOverMessage;
    // What waits when the user chose to replace a stored log that cannot be read, and the journal
    // refused the write, and why.
    static QString replacingMessage(const QString& reason, bool keptNowhere);
    // The choice was not carried out: the stored log was written over after it was made.
    static const QString rewrittenMessage;
    // The stored log was replaced; `keptIn`: the file that keeps what it held (empty: none).
    static QString replacedMessage(const QString& keptIn);
    static const QString translatingMessage;
    // Why a polish answer was not put in: the user changed the lines while it was on its way.
    static const QString polishDroppedMessage;
    // What the error line says of lines the journal did not take, and why; `keptNowhere`: no file
    // could keep them either, so a quit loses them.
    static QString notSavedMessage(const QString& reason, bool keptNowhere = false);

    // Opens the day that holds `day`, reading logs in the journal's store (none: nothing is stored)
    // and handing what the user writes to `edits`, which stores it or keeps it waiting. The
    // controller (for its git refresh), the journal and `edits` must outlive the editor.
    DailyLogEditor(Capture& capture, JournalReader& journal, JournalEdits& edits, const QDateTime& day,
        Environment environment = {}, QObject* parent = nullptr);
    ~DailyLogEditor() override;

    // The first instant of the edited day in the local zone.
    const QDateTime& day() const { return m_day; }
    const DailyLog& log() const { return m_log; }
    // Replaces the log; a line whose status still equals the status its old text suggests follows
    // its new text.
    void setLog(const DailyLog& log);
    const std::optional<QString>& error() const { return m_error; }
    // Whether the error line tells of something that went well (lines that waited went in after
    // a log changed elsewhere) rather than of a failure.
    bool errorIsNotice() const { return m_error && (m_error == mergedMessage || m_error == m_notice); }
    bool polishing() const { return m_polishing; }
    const std::optional<QList<LogItem>>& beforePolish() const { return m_beforePolish; }
    const std::optional<QString>& aiMessage() const { return m_aiMessage; }
    // A past day without a stored log is being drafted from its events, read off the main thread;
    // until then the log is empty and nothing is saved.
    bool loading() const { return m_loading; }
    // Why the edited day's records could not be read (a damaged or locked journal): the day is then
    // unknown rather than empty, and no draft is made of it. Absent once a read succeeds.
    const std::optional<QString>& readFailure() const { return m_readFailure; }
    // Whether the edited day's records, as last read, hold time in front of applications, yet too
    // little of it for any line of the draft.
    bool recordedTooLittle() const { return m_recorded && m_dayDraft && m_dayDraft->isEmpty(); }
    // Reads the edited day again, as opening it does: after a failed read, the page's retry.
    void reread();
    // The page's 다시 읽기: a journal that could not be opened is tried again at once, and the day
    // read again.
    void readAgain();
    // The lines shown are held below the pages until the journal takes them (WaitingEdits): not
    // stored, whatever their confirmation says.
    bool waiting() const;
    // When the user pressed 확정 for lines that wait: they are confirmed when they go in.
    std::optional<QDateTime> confirmWaits() const;
    // The day's stored log cannot be read: it is never written over, and lines typed on the day
    // wait until it can be read (they then go in after its lines) or until keepMine().
    bool logUnreadable() const { return m_logUnreadable; }
    // Whether the page offers keepMine(): lines typed on such a day wait, and the user has not
    // chosen yet. Nothing typed (an empty 확정, a line added and removed) is nothing to replace with.
    bool replaceOffered() const;
    // The user's choice on such a day: the lines that wait replace the stored log that cannot be
    // read (as the page last read it), as soon as the journal takes them; the stored log is kept
    // aside in a file beside the journal.
    void keepMine();

    // Edits of one line, as the views' fields and pickers make them; an unknown id changes nothing.
    void setText(const QUuid& id, const QString& text);
    void setStatus(const QUuid& id, ItemStatus status);

    // Whether redraft() would replace something the user wrote or confirmed.
    bool redraftLosesEdits() const;
    // Whether the edited day is the clock's today.
    bool isToday() const;
    QDateTime now() const;

    void go(int days);
    // Refreshes the day's commits, then rebuilds the draft unless the log changed meanwhile.
    void redraft();
    // Takes the stored log, silently, when another editor changed it.
    void reloadIfChangedElsewhere();
    void addItem();
    void remove(const QUuid& id);
    // Confirms the log; a log the journal does not take stays unconfirmed, the error saying why.
    void confirm();
    // True when the log is stored (or there was nothing to store); otherwise the error says why
    // and the lines wait below the pages (WaitingEdits), stored as soon as the journal takes them.
    bool save();

    void polish();
    void undoPolish();

    // For the AI controls: whether an AI action can be offered at all (the on-device engine needs
    // its model), and the polish button's help, which names where the lines go.
    bool aiOffered() const;
    QString polishHelp() const;

    // What the editor compares against when saving.
    const DailyLog& pristine() const { return m_pristine; }
    const std::optional<DailyLog>& synced() const { return m_synced; }

    // The lines of a log left after blank ones (only spaces and tabs) are dropped.
    static QList<LogItem> withoutBlankLines(const QList<LogItem>& items);
    // The statuses of `next` after the change from `previous`: a status that still equals the one
    // the old text suggests follows the new text; everything else stays.
    static DailyLog followingStatuses(const DailyLog& previous, const DailyLog& next);

Q_SIGNALS:
    void dayChanged();
    void logChanged();
    void errorChanged();
    void polishingChanged();
    void beforePolishChanged();
    void aiMessageChanged();
    void loadingChanged();
    void readFailureChanged();
    // What waiting() or confirmWaits() say may have changed.
    void waitingChanged();

private:
    struct AIResources;
    // A day's draft as worked out from its events, or why they could not be read.
    struct DraftRead {
        QList<LogItem> items;
        std::optional<QString> failure;
        bool recorded = false; // the day holds time in front of applications
    };

    // The day's draft as read, kept for telling the lines from it and for why it is empty.
    void keepDraft(const DraftRead& draft);
    // The day's stored log; `known` says whether the journal could be read at all, `undecodable`
    // why a row there cannot be read.
    std::optional<DailyLog> stored(
        const QDateTime& day, bool* known = nullptr, std::optional<QString>* undecodable = nullptr) const;
    // The log as it waits, or would wait, below the pages: with the base its edit started from.
    WaitingLog copy() const;
    // Says that the lines wait, and why; they are the untouched state from now on.
    void sayWaiting();
    // What the error line says of lines that wait, and why.
    QString waitingMessage() const;
    // Whether the day's stored log can be read now; when it cannot, the day says so.
    void checkReadable();
    // Reads what can be read of the day's stored log that cannot be read whole, as the page shows
    // it, and says what cannot.
    void readUnreadable(const QString& day);
    // Whether `log` holds lines beyond what could be read of such a stored log.
    bool typedOver(const DailyLog& log) const;
    // Takes the day's held copy when another editor changed it, or its storing.
    void followWaiting(const QString& day);
    void takeStored(const QString& day, bool merged);
    // Hears the other editors' saves of the journal's store, once it has one.
    void followOtherEditors();
    void takeSavedElsewhere(const QString& dayKey);
    // Hears that stored events were added or deleted; everything deleted opens the day anew.
    void takeDeletion(const QDateTime& from, const QDateTime& to);
    // Puts the day in place: its stored log, or a draft from its events once they are read.
    QCoro::Task<> open(QDateTime day);
    // The day's draft, made where its events are read: on a worker for a journal in a file,
    // today's too, since a heavy day's draft takes longer than a frame.
    QCoro::Task<DraftRead> draftOf(QDateTime day);
    void setLoading(bool value);
    void setReadFailure(const std::optional<QString>& value);

    // Puts `next` in place through the status rule; with `alsoPristine` it becomes the untouched
    // state before anyone hears of the change, so a view's save does not write it.
    void assignLog(const DailyLog& next, bool alsoPristine = false);
    void adopt(const DailyLog& storedLog);
    void setError(const std::optional<QString>& value);
    void setPolishing(bool value);
    void setBeforePolish(const std::optional<QList<LogItem>>& value);
    void setAiMessage(const std::optional<QString>& value);

    QSettings& settings() const;
    AIContext aiContext();
    QString engineName() const;
    bool modelAvailable() const;
    ReportLanguage reportLanguage() const;
    QCoro::Task<> refresh();

    void translateIfNew();
    void translate(bool automatic);
    QCoro::Task<> refreshThenTranslate(DailyLog copy);
    QCoro::Task<> runRedraft(DailyLog copy);
    QCoro::Task<> runPolish(QString dayKey, QList<LogItem> asked, QList<LogItem> lines);
    QCoro::Task<> runTranslation(QString dayKey, QList<LogItem> lines, ReportLanguage language, bool automatic);
    // Sends the texts of `lines` through `request` and puts the answers in their place, unless the
    // log is no longer `asked` on `dayKey` by then (then `droppedMessage` says so, when given); a
    // failure becomes the AI message.
    QCoro::Task<> runAIRequest(QString dayKey, QList<LogItem> asked, QList<LogItem> lines, PolishFunction request,
        bool alsoPristine, std::function<QString(const QString& engine)> doneMessage,
        std::optional<QString> droppedMessage);

    // The i-th answer becomes the i-th line: a new id, the answer, the status of the line it answers.
    static QList<LogItem> paired(const QList<LogItem>& lines, const QStringList& answers);

    Capture& m_capture;
    JournalReader& m_journal;
    JournalEdits& m_edits;
    QSettings& m_settings;
    Environment m_environment;
    std::shared_ptr<AIResources> m_resources;

    QDateTime m_day;
    DailyLog m_log;
    std::optional<QString> m_error;
    DailyLog m_pristine;
    std::optional<DailyLog> m_synced;
    bool m_polishing = false;
    // Set while this editor writes, so that it does not take its own write for another's.
    bool m_writing = false;
    std::optional<QList<LogItem>> m_beforePolish;
    std::optional<QString> m_aiMessage;
    bool m_loading = false;
    std::optional<QString> m_readFailure;
    // Whether m_synced is what the journal held when the day was opened (it could be read).
    bool m_baseKnown = false;
    // The error line says that the lines wait.
    bool m_sayingWaiting = false;
    // The day's stored log cannot be read: nothing is saved over it.
    bool m_logUnreadable = false;
    // That row as last read (what a replacement the user chooses replaces), and what of it could be
    // read.
    std::optional<StoredLogRow> m_seenRow;
    DailyLog m_readable;
    // The notice the error line holds, when it tells of something that went well.
    std::optional<QString> m_notice;
    // Counts the days opened, so that the answer of a read for a day already left is dropped.
    quint64 m_opening = 0;
    // The draft the edited day's lines were made from, as last worked out, for telling edits from
    // it; absent until the day's events are read.
    std::optional<QList<LogItem>> m_dayDraft;
    // Whether the day that draft came from holds time in front of applications.
    bool m_recorded = false;
};
