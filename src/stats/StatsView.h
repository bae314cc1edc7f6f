#pragma once

#include "stats/DayStats.h"
#include "stats/StatsKeep.h"
#include "stats/UsageStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Capture;
class JournalReader;
class PageHeader;
class QSettings;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class QVBoxLayout;
struct RecordingPolicy;

// The statistics page: the chosen period's highlight cards, working hours and ranked applications
// and projects, under a header that names the period and the recording policy's work hours. The
// period is kept under "statsPeriod". Past days are read off the main thread, the page showing that
// it loads meanwhile. The days' partial results are kept in the controller's StatsKeep, so a
// showing, a change of period or a new page (the window builds one at every arrival) computes only
// what changed (today, when it moved on); a showing where nothing changed keeps the page.
class StatsView : public QWidget {
    Q_OBJECT
public:
    // The days are read through the journal and the period is kept in its settings; the capture
    // controller tells the work hours.
    StatsView(
        Capture* capture, JournalReader& journal, std::function<RecordingPolicy()> policy, QWidget* parent = nullptr);

    static const QString loadingText;

    // The stored period; any text but the three known words reads as today.
    UsageStats::Period period() const;
    // Stores the period under "statsPeriod" and loads its statistics.
    void setPeriod(UsageStats::Period period);

    // The statistics and days of the last load; absent and empty until the first load ends.
    const std::optional<UsageStats>& stats() const { return m_stats; }
    const QList<QDateTime>& days() const { return m_days; }
    // Why the last load could not read the period's records (a damaged or locked journal); absent
    // when it could.
    const std::optional<QString>& readFailure() const { return m_readFailure; }

    // The period's dates as the header shows them ("3월 9일–15일").
    QString range() const;
    static QString range(const QList<QDateTime>& days);
    // The header's meta line.
    QString meta() const;

    PageHeader* header() const { return m_header; }
    QWidget* picker() const { return m_picker; }
    QList<QAbstractButton*> periodButtons() const;
    QWidget* body() const { return m_bodyWidget; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Brings the stored period's statistics up to date (what a showing of the page does): days whose
    // partial results are kept are not read again, and when none changed the body stays as it is;
    // `loaded` follows once the days are in. A load started meanwhile replaces this one.
    void load();

    // Works out ahead, on the journal's readers, the closed days of the stored period that the
    // page's first showing would wait for, and keeps them for it (StatsKeep::workOutAhead). A
    // window calls it once it is up; a journal read where it is asked (in memory) needs no head start.
    static void workOutAhead(Capture* capture, JournalReader& journal);

    // How many days' partial results the last load computed (0 when nothing had changed).
    int computedDays() const { return m_computedDays; }

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    // Rewrites the title, the range and the policy's hours; called as they change.
    void refreshHeader();

private:
    QCoro::Task<> loadPeriod();
    void rebuildBody();
    void applyPickerStyle();
    // What the page shows while the days of `toRead` are worked out for the period of `days`.
    void showMeanwhile(const QList<QDateTime>& days, const QList<QDateTime>& toRead);
    // The days of `days` whose partial results are not kept.
    QList<QDateTime> daysToRead(const QList<QDateTime>& days) const;
    // The partial results of `days`: those of the days in `read` as `made` holds them (in the same
    // order), the others kept; counts the new ones.
    // Today's partial from `made` is kept only when `keepToday`.
    QList<DayStats> partials(
        const QList<QDateTime>& days, const QList<QDateTime>& read, const QList<DayStats>& made, bool keepToday);
    // Notes the days of the read in flight that a change touched meanwhile.
    void touchReading(const QDateTime& from, const QDateTime& to);
    // Keeps and hears what the journal's store (once there is one) tells of its writes.
    void followStore();

    // The page may outlive the controller (a window kept for reuse): then it shows what it has.
    QPointer<Capture> m_capture;
    std::function<RecordingPolicy()> m_policy;
    QPointer<JournalReader> m_journal;
    QSettings& m_settings;
    // Counts the loads started, so that only the latest one's answer is shown.
    quint64 m_loading = 0;
    std::optional<UsageStats> m_stats;
    QList<QDateTime> m_days;
    std::optional<QString> m_readFailure;
    PageHeader* m_header = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_picker = nullptr;
    QButtonGroup* m_periods = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_body = nullptr;
    QTimer m_clockTimer;
    // Where the days' partial results are kept; gone with the controller.
    QPointer<StatsKeep> m_keep;
    int m_computedDays = 0;
    // The days the latest load reads, and those of them a change touched while it read: what was
    // read of those may be older than the change, so it is shown at most, never kept.
    QList<QDateTime> m_reading;
    QList<QDateTime> m_touchedWhileReading;
};
