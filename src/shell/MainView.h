#pragma once

#include "capture/Capture.h"
#include "core/Clock.h"
#include "shell/PageFactories.h"
#include "stats/UsageStats.h"
#include "ui/Screen.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class Notifier;
class Pasteboard;
class QAbstractButton;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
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
    QList<QAbstractButton*> rows() const { return rows_; }
    void refresh();

private:
    Capture* capture_;
    std::function<void()> openStats_;
    QVBoxLayout* column_;
    QList<QAbstractButton*> pool_; // every row made so far; the ones beyond rows_ are hidden
    QList<QAbstractButton*> rows_;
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

    QListWidget* list() const { return list_; }
    QPushButton* settingsButton() const { return settings_; }
    TodayApps* todayApps() const { return apps_; }
    QLabel* statusLabel() const { return status_; }
    StatusDot* statusDot() const { return dot_; }
    bool settingsHighlighted() const { return settingsHighlighted_; }
    // Whether the capture changed while the sidebar was off screen.
    bool isStale() const { return stale_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applySettingsTint();

    Capture* capture_;
    std::function<void(Screen)> choose_;
    QLabel* status_;
    StatusDot* dot_;
    QListWidget* list_;
    TodayApps* apps_;
    QPushButton* settings_;
    bool settingsHighlighted_ = false;
    bool syncing_ = false;
    bool stale_ = false;
};

// The main window's content: the sidebar of pages and the page chosen. Every arrival on the daily
// or weekly page builds that page afresh (with a new editor of today or this week); leaving it drops it.
class MainView : public QWidget {
    Q_OBJECT
public:
    MainView(Capture* capture, Notifier* notifier, Updater* updater, Screen page,
        PageFactories pages = PageFactories::standard(), Clock clock = {}, QWidget* parent = nullptr);
    ~MainView() override;

    Screen page() const { return page_; }
    void setPage(Screen page);

    // The title of the page, as the window's toolbar would show it.
    static QString navigationTitle(Screen page);
    // Whether the window's own toolbar title gives way to the page's title bar.
    static bool removesToolbarTitle(Screen page) { return page != Screen::settings; }

    QWidget* detail() const { return detail_; }
    Sidebar* sidebar() const { return sidebar_; }

Q_SIGNALS:
    void pageChanged(Screen page);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tintSidebar();
    QWidget* build(Screen page);

    Capture* capture_;
    Notifier* notifier_;
    Updater* updater_;
    PageFactories pages_;
    Clock clock_;
    std::unique_ptr<Pasteboard> pasteboard_;
    Screen page_;
    Sidebar* sidebar_;
    QVBoxLayout* detailColumn_;
    QPointer<QWidget> detail_;
};
