#pragma once

#include "stats/UsageStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class Capture;
class JournalReader;
class PageHeader;
class QSettings;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QVBoxLayout;

// The statistics page: the chosen period's highlight cards, working hours and ranked applications
// and projects, under a header that names the period and the recording policy's work hours. The
// period is kept under "statsPeriod"; every showing of the page and every change of the period
// reads the period's days anew (off the main thread, the page showing that it loads meanwhile) and
// computes their statistics in one go.
class StatsView : public QWidget {
    Q_OBJECT
public:
    // The days are read through the journal and the period is kept in its settings; the capture
    // controller tells the work hours.
    StatsView(Capture* capture, JournalReader& journal, QWidget* parent = nullptr);

    static const QString loadingText;

    // The stored period; any text but the three known words reads as today.
    UsageStats::Period period() const;
    // Stores the period under "statsPeriod" and loads its statistics.
    void setPeriod(UsageStats::Period period);

    // The statistics and days of the last load; absent and empty until the first load ends.
    const std::optional<UsageStats>& stats() const { return m_stats; }
    const QList<QDateTime>& days() const { return m_days; }

    // The period's dates as the header shows them ("3월 9일–15일").
    QString range() const;
    static QString range(const QList<QDateTime>& days);
    // The header's meta line.
    QString meta() const;

    PageHeader* header() const { return m_header; }
    QWidget* picker() const { return m_picker; }
    QList<QAbstractButton*> periodButtons() const;
    QWidget* body() const { return m_bodyWidget; }

    // Reads the stored period's days and computes their statistics (what a showing of the page
    // does); `loaded` follows once they are in. A load started meanwhile replaces this one.
    void load();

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
    // The period's events, a list per day.
    QCoro::Task<QList<QList<ActivityEvent>>> readDays(QList<QDateTime> days);
    void rebuildBody();
    void applyPickerStyle();

    // The page may outlive the controller (a window kept for reuse): then it shows what it has.
    QPointer<Capture> m_capture;
    QPointer<JournalReader> m_journal;
    QSettings& m_settings;
    // Counts the loads started, so that only the latest one's answer is shown.
    quint64 m_loading = 0;
    std::optional<UsageStats> m_stats;
    QList<QDateTime> m_days;
    PageHeader* m_header = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_picker = nullptr;
    QButtonGroup* m_periods = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QVBoxLayout* m_body = nullptr;
    QTimer m_clockTimer;
    bool m_loadQueued = false;
};
