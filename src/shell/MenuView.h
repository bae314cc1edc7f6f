#pragma once

#include "core/ActivityEvent.h"
#include "core/Clock.h"
#include "core/JournalReader.h"
#include "shell/PageFactories.h"
#include "shell/PopoverMiddle.h"
#include "shell/StatusTexts.h"
#include "stats/UsageStats.h"
#include "ui/Screen.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Capture;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class StatusDot;
class Updater;

// One work block of today in the popover: its time range, its name and a detail line.
class BlockRow : public QWidget {
    Q_OBJECT
public:
    explicit BlockRow(const WorkBlock& block, QWidget* parent = nullptr);

    // The applications of the block's events in the order first met, each once.
    static QStringList appNames(const WorkBlock& block);
    static QString name(const WorkBlock& block);
    static std::optional<QString> detail(const WorkBlock& block);
    // Start and end as local times; only the start when the end lies before it.
    static QString timeRange(const WorkBlock& block, const QLocale& locale = QLocale());

    QLabel* nameLabel() const { return m_name; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QLabel* m_name;
    QLabel* m_detail = nullptr;
};

// The bar chart of today's applications; a click anywhere opens the statistics.
class TodayAppChart : public QWidget {
    Q_OBJECT
public:
    TodayAppChart(UsageStats stats, std::function<void()> openStats, QWidget* parent = nullptr);

    // The applications drawn: a minute or more, longest first, at most seven.
    static QList<UsageStats::Row> rows(const UsageStats& stats);
    // A column's time: the duration with "시간 " shortened to "h" (2h15분; 2시간 stays).
    static QString label(double seconds);
    static double barHeight(double seconds, double maxSeconds);

    const QList<UsageStats::Row>& shownRows() const { return m_rows; }
    // The column under a point, or -1.
    int columnAt(const QPoint& point) const;
    // Where column `index` draws its bar.
    QRectF barRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect columnRect(int index) const;

    UsageStats m_stats;
    std::function<void()> m_openStats;
    QList<UsageStats::Row> m_rows;
};

// The tray popover: today's date, a waiting update, the capture status with the pause menu, hints,
// today's blocks and applications, from 18:00 the compact editor of today's log, and the buttons
// that open the pages and the quick note.
class MenuView : public QWidget {
    Q_OBJECT
public:
    MenuView(Capture* capture, std::function<void(Screen)> open, Updater* updater = nullptr, Clock clock = {},
        PageFactories pages = PageFactories::standard(), QWidget* parent = nullptr);
    ~MenuView() override;

    static QString statusText(const CaptureStatus& status) { return StatusTexts::statusText(status); }
    static QString statusText(const CaptureStatus& status, const RecordingPolicy& policy)
    {
        return StatusTexts::statusText(status, policy);
    }
    static QString duration(double seconds) { return StatusTexts::duration(seconds); }
    // The header's date: abbreviated month, day and abbreviated weekday.
    static QString headerDate(const QDateTime& at, const QLocale& locale = QLocale());
    // The height of the block list for a number of blocks: 40 points each, at most 200, in
    // proportion to the desktop's text.
    static int blockListHeight(qsizetype blocks);
    static constexpr int width = 320;

    // Draws everything again from the capture controller's current state.
    void refresh();
    // The popover came on screen: a fresh evening editor when it is evening. Called before the
    // popover is shown, it prepares the content (so its size is known before it is placed) and the
    // show that follows does not prepare it again.
    void cameOnScreen();

    // Where the popover goes, for the size it wants and the least it can be: its place and size on
    // screen. None: it stays where it is, at most as high as its screen leaves it.
    using Placement = std::function<std::optional<QRect>(const QSize& wanted, int least)>;
    void setPlacement(Placement placement);
    // Sizes (and places) the popover for its content, as high as it wants as far as its placement
    // has room; the lists in its middle give up height first, then the middle scrolls. Done again
    // whenever the content changes while the popover is open.
    void fitToContent();
    // The part between the status and the buttons: today's blocks and the evening editor.
    PopoverMiddle* middle() const { return m_middle; }

    // The evening editor, when one is shown.
    QWidget* draft() const { return m_draft; }
    QPushButton* pauseButton() const { return m_pause; }
    QMenu* pauseMenu() const { return m_pauseMenu; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* todayLabel() const { return m_today; }
    QLabel* emptyLabel() const { return m_empty; }
    TodayAppChart* chart() const { return m_chart; }
    QScrollArea* blockList() const { return m_blocks; }
    QList<BlockRow*> blockRows() const;
    QPushButton* updateBanner() const { return m_banner; }
    QLabel* errorLabel() const { return m_error; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuildPauseMenu();
    // What the popover shows of the day's events: its blocks and the applications' totals.
    struct DayShown {
        QList<WorkBlock> blocks;
        UsageStats stats;
    };
    static DayShown dayShown(const QList<ActivityEvent>& events);
    // Makes what the popover shows of the day now, or on a worker for a day large enough that
    // making it would hold the window; true when it was shown at once.
    bool makeDay();
    void showDay(const DayShown& day);
    void rebuildBlocks(const DayShown& day);
    void showToday();
    // The blocks' and the editor's holders measured again, and the popover fitted to them.
    void layOutMiddle();
    // What the status line leaves the day's figures beside the status picker.
    int todayRoom() const;
    void setDraft(bool evening);
    bool isEvening() const;

    Capture* m_capture;
    // What the evening editor reads the journal through.
    std::unique_ptr<JournalReader> m_journal;
    std::function<void(Screen)> m_open;
    QPointer<Updater> m_updater;
    Clock m_clock;
    PageFactories m_pages;
    std::optional<bool> m_lastEvening;
    bool m_dirty = false;
    bool m_preparedForShow = false;

    QLabel* m_date;
    QPushButton* m_banner;
    QHBoxLayout* m_statusRow;
    QLabel* m_today;
    StatusDot* m_dot;
    QPushButton* m_pause;
    QMenu* m_pauseMenu;
    QLabel* m_offHours;
    QPushButton* m_permission;
    QWidget* m_blocksHolder;
    QVBoxLayout* m_blocksColumn;
    QLabel* m_empty = nullptr;
    TodayAppChart* m_chart = nullptr;
    QScrollArea* m_blocks = nullptr;
    QWidget* m_eveningHolder;
    QVBoxLayout* m_eveningColumn;
    QPointer<QWidget> m_draft;
    PopoverMiddle* m_middle;
    QLabel* m_error;
    Placement m_placement;
    int m_middleWanted = -1;
    // The day being made on a worker, and whether it changed meanwhile.
    QFutureWatcher<DayShown>* m_making = nullptr;
    bool m_makeAgain = false;
    double m_agentSeconds = 0;
};
