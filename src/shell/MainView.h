#pragma once

#include "capture/Capture.h"
#include "core/Clock.h"
#include "core/JournalReader.h"
#include "shell/PageFactories.h"
#include "stats/UsageStats.h"
#include "ui/Screen.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class Notifier;
class Clipboard;
class QAbstractButton;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class QTimer;
class StatusDot;
class Updater;

// Today's most-used applications at the end of the sidebar; every row opens the statistics.
class TodayApps : public QWidget {
    Q_OBJECT
public:
    TodayApps(Capture* capture, std::function<void()> openStats, QWidget* parent = nullptr);

    static constexpr int kMostRows = 6;
    // The applications worth listing: at least a minute today, most first, at most six.
    static QList<Capture::AppTime> kept(const QList<Capture::AppTime>& apps);

    // The rows in use, top first.
    QList<QAbstractButton*> rows() const { return m_rows; }
    void refresh();

private:
    Capture* m_capture;
    std::function<void()> m_openStats;
    QVBoxLayout* m_column;
    QList<QAbstractButton*> m_pool; // every row made so far; the ones beyond m_rows are hidden
    QList<QAbstractButton*> m_rows;
};

// The page list of the main window, with the product name and the capture status above it and the
// settings button below it.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(Capture* capture, std::function<void(Screen)> choose, QWidget* parent = nullptr);

    // Highlights the row of the page (none for settings and onboarding) and tints the settings button.
    void showPage(Screen page);
    void refresh();

    QListWidget* list() const { return m_list; }
    QPushButton* settingsButton() const { return m_settings; }
    TodayApps* todayApps() const { return m_apps; }
    QLabel* statusLabel() const { return m_status; }
    StatusDot* statusDot() const { return m_dot; }
    bool settingsHighlighted() const { return m_settingsHighlighted; }
    // Whether the capture changed while the sidebar was off screen.
    bool isStale() const { return m_stale; }
    // How often the figures are drawn again while shown: today's time and each application's
    // grow while the same window stays in front, which the capture announces to nobody.
    static constexpr std::chrono::seconds kFiguresEvery { 5 };

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applySettingsTint();

    Capture* m_capture;
    std::function<void(Screen)> m_choose;
    QLabel* m_status;
    StatusDot* m_dot;
    QListWidget* m_list;
    TodayApps* m_apps;
    QPushButton* m_settings;
    bool m_settingsHighlighted = false;
    bool m_syncing = false;
    bool m_stale = false;
    QTimer* m_figures = nullptr;
};

// The main window's content: the sidebar of pages and the page chosen. Every arrival on the daily
// or weekly page builds that page afresh (with a new editor of today or this week); leaving it drops it.
class MainView : public QWidget {
    Q_OBJECT
public:
    // When the page chosen is built: with the view, or once the window's first frame (the sidebar
    // beside an empty page) is on screen, so that opening the window never keeps its thread from
    // its events for the whole building, showing and painting at once.
    enum class FirstPage { withView, afterFirstFrame };
    // From the window's first frame to the first page's building: the frame's aftermath, then rest.
    static constexpr std::chrono::milliseconds kRestBeforePage { 40 };
    // How long the first page waits out of sight for its reader before it shows what it has.
    static constexpr std::chrono::milliseconds kLongestReadBeforePage { 250 };

    MainView(Capture* capture, Notifier* notifier, Updater* updater, Screen page,
        PageFactories pages = PageFactories::standard(), Clock clock = {}, FirstPage first = FirstPage::withView,
        QWidget* parent = nullptr);
    ~MainView() override;

    Screen page() const { return m_page; }
    void setPage(Screen page);
    // How long a first page not yet built will wait for its reader (kLongestReadBeforePage unless
    // set): a caller that must see the page wait for its reader alone sets a long one.
    void setLongestReadBeforePage(std::chrono::milliseconds wait) { m_longestReadBeforePage = wait; }

    // Sets up, one step per turn of the event loop, what the first opening of a window would
    // otherwise set up while the user waits for it: the icon theme the symbols come from, the
    // desktop entries that give today's applications their icons, and the fonts the window's text
    // is drawn in. Again after a closed window was released, as that lets the fonts go.
    static void prepareFirstOpening(Capture* capture);

    // The title of the page, as the window's toolbar would show it.
    static QString navigationTitle(Screen page);
    // Whether the window's own toolbar title gives way to the page's title bar.
    static bool removesToolbarTitle(Screen page) { return page != Screen::settings; }

    QWidget* detail() const { return m_detail; }
    Sidebar* sidebar() const { return m_sidebar; }

Q_SIGNALS:
    // The rest after the first frame is over: the first page was built now, unless another page
    // had taken the empty page's place meanwhile.
    void restBeforePageOver();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void showComingPage();

private:
    void tintSidebar();
    QWidget* build(Screen page);
    void place(QWidget* page);
    void placeWhenRead(QWidget* page);

    Capture* m_capture;
    // What the pages read the journal through.
    std::unique_ptr<JournalReader> m_journal;
    Notifier* m_notifier;
    Updater* m_updater;
    PageFactories m_pages;
    Clock m_clock;
    std::unique_ptr<Clipboard> m_clipboard;
    Screen m_page;
    Sidebar* m_sidebar;
    QVBoxLayout* m_detailColumn;
    QPointer<QWidget> m_detail;
    // The empty page shown until the first frame is on screen, until the page's building is set.
    QPointer<QWidget> m_waiting;
    // The first page, built and waiting out of sight for its reader, while it is.
    QPointer<QWidget> m_coming;
    QElapsedTimer m_asked; // since the page shown was asked for
    std::chrono::milliseconds m_longestReadBeforePage = kLongestReadBeforePage;
};
