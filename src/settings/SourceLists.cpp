/*
 * Builds the three source lists of the settings page: work folders, coding-agent hooks and meeting
 * calendars. Each list keeps its rows in one layout that `clear` empties and `rebuild` fills again
 * from current state, and the maps of row widgets and buttons are emptied with it. Changes go out
 * through Capture (`setWorkFolders`, `setMeetingCalendar`) or the hook installer. They come back
 * as Capture or calendar-source signals, or as a `refresh` that re-reads the agents' files, and
 * those rebuild the rows. The notes under rows come from the file-change, commit and calendar
 * sources.
 */
#include "SourceLists.h"

#include "Form.h"
#include "capture/AgentHookInstaller.h"
#include "capture/Capture.h"
#include "ui/Color.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Takes every item out of the layout. Widgets are hidden at once so they vanish now, but deleted
// only later from the event loop, so a button whose click led to this rebuild is not destroyed
// inside its own signal.
void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees the layout item only; its widget was handed to deleteLater above.
        delete item;
    }
}

// Pads the button and aligns it left so it keeps its own width instead of stretching across the
// row.
QWidget* buttonRow(QPushButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return row;
}

} // namespace

// Work folders ------------------------------------------------------------------------------------

namespace {

// Under a folder whose subfolders outnumber the desktop's inotify watches.
const QString watchLimitText
    = QStringLiteral("하위 폴더가 너무 많아 일부 변경은 기록되지 않습니다 (inotify 감시 한도)");

// Under a folder with more folders than a work folder is watched for: its nearest are watched.
const QString tooLargeText
    = QStringLiteral("폴더가 너무 많아 위쪽 폴더만 지켜봅니다. 깊은 폴더의 파일 변경은 기록되지 않습니다");

// Under a folder holding repositories that git refuses to read as another user's: their commits
// are missing until the user trusts them.
QString gitRefusedText(const QStringList& repositories)
{
    // Only the last path component of each repository is shown, e.g. "/home/a/proj" gives "proj".
    QStringList names;
    for (const QString& repo : repositories)
        names.append(QFileInfo(repo).fileName());
    return QStringLiteral("다른 사용자 소유라 git이 읽지 않는 저장소가 있어 커밋이 기록되지 않습니다: ")
        + names.join(QStringLiteral(", ")) + QStringLiteral(" (git의 safe.directory에 넣으면 읽습니다)");
}

// Under a folder holding repositories of which git could not read everything (a ref naming an
// object that is not there): the commits only that part holds are missing.
QString gitUnreadableText(const QList<GitLog::Unreadable>& unreadable)
{
    // Each entry is the repository name plus either " 저장소 전체" when no refs are listed, or "의 " and
    // the refs. E.g. "/x/app" with refs main and dev gives "app의 main, dev".
    QStringList parts;
    for (const GitLog::Unreadable& one : unreadable)
        parts.append(QFileInfo(one.repository).fileName()
            + (one.refs.isEmpty() ? QStringLiteral(" 저장소 전체")
                                  : QStringLiteral("의 ") + one.refs.join(QStringLiteral(", "))));
    return QStringLiteral("git이 읽지 못한 곳이 있어 그 커밋은 기록되지 않습니다: ") + parts.join(QStringLiteral(", "))
        + QStringLiteral(" (git fsck로 확인할 수 있습니다)");
}

// The remove symbol in the secondary text colour: the theme's own grey is lost on a dark row.
QIcon removeIcon(const QPalette& palette)
{
    return Symbols::icon(QStringLiteral("minus.circle"), Color::secondaryText(palette));
}

} // namespace

// Remove icons are tinted from the palette when created, so a palette change (e.g. switching to a
// dark theme) must re-tint every current button.
void FoldersList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        for (const auto& [path, button] : m_removers)
            button->setIcon(removeIcon(palette()));
}

FoldersList::FoldersList(Capture* capture, const FileChangeSource* fileChanges, const CommitSource* commits,
    PickFolders pickFolders, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_fileChanges(fileChanges)
    , m_commits(commits)
    , m_pick(std::move(pickFolders))
{
    // `Form::listColumn` fills `m_rows`, the layout that every rebuild clears and refills.
    QVBoxLayout* column = Form::listColumn(this, m_rows);
    m_add = new QPushButton(QStringLiteral("폴더 추가…"));
    column->addWidget(buttonRow(m_add));
    // Capture is checked again after the picker returns, because the QPointer can be cleared while
    // the picker is open. The folders are changed on a copy and written back whole; an empty pick
    // changes nothing.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (!m_capture || !m_pick)
            return;
        const QStringList picked = m_pick(this);
        if (!picked.isEmpty() && m_capture) {
            WorkFolders folders = m_capture->workFolders();
            folders.choose(picked);
            m_capture->setWorkFolders(folders);
        }
    });
    // Every change to the work folders rebuilds the rows, including those made by the add and
    // remove buttons here, which therefore never rebuild directly.
    if (m_capture)
        connect(m_capture, &Capture::workFoldersChanged, this, &FoldersList::rebuild);
    rebuild();
}

// Rows come in three groups: common roots under home that the user has not removed (commits only),
// then learned and then chosen folders (commits and files). Rows are not merged, so a path in two
// groups gives two rows. Without capture the list is empty.
QList<FoldersList::Row> FoldersList::rows() const
{
    QList<Row> rows;
    if (!m_capture)
        return rows;
    const WorkFolders& folders = m_capture->workFolders();
    for (const QString& path : WorkFolders::commonRoots(QDir::homePath()))
        if (!folders.removed.contains(path))
            rows.append({ path, QStringLiteral("자동 · 커밋") });
    for (const QString& path : folders.learned)
        rows.append({ path, QStringLiteral("자동 · 커밋, 파일") });
    for (const QString& path : folders.chosen)
        rows.append({ path, QStringLiteral("직접 추가 · 커밋, 파일") });
    return rows;
}

// Replaces home only at a folder boundary. With home "/home/a", "/home/a/work" gives "~/work" and
// "/home/a" gives "~", but "/home/ab" stays as it is. An empty home or "/" leaves every path
// unchanged, since otherwise every absolute path would start with "~".
QString FoldersList::shownPath(const QString& path, const QString& home)
{
    if (!home.isEmpty() && home != QLatin1String("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// Linear search that returns the first button for the exact path string. It gives nullptr when no
// row has that path.
QPushButton* FoldersList::removeButton(const QString& path) const
{
    for (const auto& [shown, button] : m_removers)
        if (shown == path)
            return button;
    return nullptr;
}

void FoldersList::rebuild()
{
    clear(m_rows);
    // Emptied with the layout so no entry points at a button already queued for deletion.
    m_removers.clear();
    const QList<Row> all = rows();
    if (all.isEmpty()) {
        auto* empty = Form::note(QStringLiteral(
            "아직 찾은 작업 폴더가 없습니다. VS Code 같은 편집기에서 프로젝트를 열면 자동으로 찾습니다."));
        empty->setContentsMargins(12, 8, 12, 8);
        m_rows->addWidget(empty);
        return;
    }
    // The notes use exact string matches against `row.path`, so a path is flagged only when the
    // sources report it written the same way.
    const QString home = QDir::homePath();
    const QStringList overLimit = m_fileChanges ? m_fileChanges->foldersOverWatchLimit() : QStringList();
    const QStringList tooLarge = m_fileChanges ? m_fileChanges->foldersTooLarge() : QStringList();
    for (const Row& row : all) {
        // Named as the folder is, however its path is written ("~/work/" is "work").
        auto* line = new Form::Row(QFileInfo(QDir::cleanPath(row.path)).fileName());
        line->addSubtitle(row.kind + QStringLiteral(" · ") + shownPath(row.path, home));
        if (tooLarge.contains(row.path))
            line->addSubtitle(tooLargeText)->setObjectName(QStringLiteral("tooLarge"));
        if (overLimit.contains(row.path))
            line->addSubtitle(watchLimitText)->setObjectName(QStringLiteral("watchLimit"));
        if (m_commits) {
            if (const QStringList refused = m_commits->refusedIn(row.path); !refused.isEmpty())
                line->addSubtitle(gitRefusedText(refused))->setObjectName(QStringLiteral("gitRefused"));
            if (const auto unreadable = m_commits->unreadableIn(row.path); !unreadable.isEmpty())
                line->addSubtitle(gitUnreadableText(unreadable))->setObjectName(QStringLiteral("gitUnreadable"));
        }
        auto* remove = new QPushButton;
        remove->setFlat(true);
        remove->setIcon(removeIcon(palette()));
        remove->setToolTip(QStringLiteral("이 폴더는 읽지 않기"));
        remove->setAccessibleName(QStringLiteral("이 폴더는 읽지 않기"));
        // Copied so the lambda keeps the path after `row` and `all` are gone.
        const QString path = row.path;
        connect(remove, &QPushButton::clicked, this, [this, path] {
            if (!m_capture)
                return;
            // Only the folders are changed here; the row disappears through the rebuild that
            // `workFoldersChanged` triggers.
            WorkFolders copy = m_capture->workFolders();
            copy.remove(path);
            m_capture->setWorkFolders(copy);
        });
        line->values()->addWidget(remove);
        m_removers.append({ path, remove });
        m_rows->addWidget(line);
    }
}

// Coding agents -----------------------------------------------------------------------------------

AgentHooksList::AgentHooksList(QString home, QString dataFolder, QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_home(std::move(home))
    , m_dataFolder(std::move(dataFolder))
    , m_settings(settings)
{
    // The error label stays hidden until a rebuild finds an error. The first rebuild runs with
    // `m_installed` empty, so no row shows as connected until `refresh` reads the files.
    QVBoxLayout* column = Form::listColumn(this, m_rows);
    auto* notes = new QWidget;
    auto* noteColumn = new QVBoxLayout(notes);
    noteColumn->setContentsMargins(12, 4, 12, 8);
    m_errorLabel = Form::errorLine(QString());
    m_errorLabel->hide();
    noteColumn->addWidget(m_errorLabel);
    noteColumn->addWidget(Form::note(QStringLiteral(
        "이 컴퓨터에 있으면 자동으로 연결합니다. 설정 파일 원본은 .bak-tallyday으로 남기고 훅을 뒤에 덧붙이며, 끊으면 "
        "Tallyday 훅만 뺍니다. Codex는 새 훅을 한 번 승인해야 합니다.")));
    column->addWidget(notes);
    rebuild();
}

AgentHookInstaller AgentHooksList::installer() const
{
    // A new installer is built on each call from the stored home, data folder and settings, with
    // fixed jq and flock paths.
    return AgentHookInstaller(
        { m_home, m_dataFolder, QStringLiteral("/usr/bin/jq"), QStringLiteral("/usr/bin/flock"), m_settings });
}

void AgentHooksList::showEvent(QShowEvent* event)
{
    // Hook state is read again on every show, so config files edited outside the app are
    // reflected.
    QWidget::showEvent(event);
    refresh();
}

// A target counts as hooked only when its file opens and its text contains "agent-inbox.jsonl". A
// missing or unreadable file counts as not hooked. The result replaces `m_installed` as a whole.
void AgentHooksList::refresh()
{
    AgentHookInstaller installer = this->installer();
    QHash<QString, bool> installed;
    for (const auto& target : installer.targets()) {
        QFile file(target.file);
        bool hooked = false;
        if (file.open(QIODevice::ReadOnly))
            hooked = QString::fromUtf8(file.readAll()).contains(QStringLiteral("agent-inbox.jsonl"));
        installed.insert(target.id, hooked);
    }
    m_installed = installed;
    rebuild();
}

QPushButton* AgentHooksList::button(const QString& id) const
{
    // `value` gives nullptr for an unknown id or for a row that offers no button.
    return m_buttons.value(id);
}

QWidget* AgentHooksList::row(const QString& id) const
{
    return m_rowWidgets.value(id);
}

// Each target is in one of three states. Hooked gives a green check and a disconnect button. Not
// hooked with no folder for its config file gives a "not installed" note and no button. Otherwise
// the row gets a connect button.
void AgentHooksList::rebuild()
{
    clear(m_rows);
    m_rowWidgets.clear();
    m_buttons.clear();
    AgentHookInstaller installer = this->installer();
    for (const auto& target : installer.targets()) {
        auto* line = new Form::Row(target.name);
        const QString id = target.id;
        if (m_installed.value(id)) {
            line->values()->addWidget(Form::greenCheck(QStringLiteral("연결됨")));
            auto* off = new QPushButton(QStringLiteral("연결 끊기"));
            connect(off, &QPushButton::clicked, this, [this, id] { act(id, false); });
            line->values()->addWidget(off);
            m_buttons.insert(id, off);
        } else if (!QFileInfo(QFileInfo(target.file).absolutePath()).isDir()) {
            auto* missing = Form::note(QStringLiteral("설치 안 됨"));
            missing->setFont(TextStyle::body());
            line->values()->addWidget(missing);
        } else {
            auto* on = new QPushButton(QStringLiteral("연결하기"));
            connect(on, &QPushButton::clicked, this, [this, id] { act(id, true); });
            line->values()->addWidget(on);
            m_buttons.insert(id, on);
        }
        m_rowWidgets.insert(id, line);
        m_rows->addWidget(line);
    }
    // Shows the outcome of the last `act`, which survives rebuilds until the next action.
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

// Only the target with the matching id is installed or disconnected. Success clears the error, and
// an AgentHookError records it with the target's name; other exceptions are not caught here. The
// refresh afterwards re-reads the files, so the row shows what the file now holds.
void AgentHooksList::act(const QString& id, bool connect)
{
    AgentHookInstaller installer = this->installer();
    for (const auto& target : installer.targets()) {
        if (target.id != id)
            continue;
        try {
            if (connect)
                installer.install(target);
            else
                installer.disconnect(target);
            m_error = std::nullopt;
        } catch (const AgentHookError& error) {
            m_error = target.name + QStringLiteral(" 설정을 바꾸지 못했습니다: ") + error.description();
        }
    }
    refresh();
}

// Meeting calendars -------------------------------------------------------------------------------

namespace {

// Under a calendar some of whose files are left out (too large, too slow to read, of a shape that
// is refused): which of them, and why; their meetings are missing until they change.
QString skippedText(const LocalCalendar& calendar, const QList<CalendarSource::Skipped>& skipped)
{
    // Only skipped entries whose file belongs to this calendar count. A one-file calendar gets a
    // short line with that file's reason. Otherwise the text gives the count and at most three
    // "name (reason)" parts. With 5 files skipped it reads "5개", lists three and ends " 외 2개".
    // With none it returns an empty string, and the caller adds no note.
    QStringList parts;
    QString reason;
    for (const CalendarSource::Skipped& one : skipped) {
        if (!calendar.files.contains(one.file.path))
            continue;
        parts.append(QFileInfo(one.file.path).fileName() + QStringLiteral(" (") + one.reason + QLatin1Char(')'));
        reason = one.reason;
    }
    if (parts.isEmpty())
        return {};
    if (calendar.files.size() == 1)
        return QStringLiteral("읽지 못해 이 캘린더의 일정이 빠집니다: ") + reason;
    const qsizetype count = parts.size();
    QString more;
    if (count > 3) {
        parts.resize(3);
        more = QStringLiteral(" 외 %1개").arg(count - 3);
    }
    return QStringLiteral("일정 파일 %1개를 읽지 못해 그 일정이 빠집니다: ").arg(count)
        + parts.join(QStringLiteral(", ")) + more;
}

} // namespace

MeetingCalendarsList::MeetingCalendarsList(Capture* capture, std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_openUrl(std::move(openUrl))
{
    // `m_chosen` starts empty, so the rebuild at the end of construction shows every switch off
    // until a show or a `changed` signal loads the chosen set.
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    if (m_capture) {
        connect(m_capture, &Capture::meetingsChanged, this, &MeetingCalendarsList::rebuild);
        connect(&m_capture->calendarSource(), &CalendarSource::skippedChanged, this, &MeetingCalendarsList::rebuild);
        // A calendar put into the folder shows up at once.
        connect(&m_capture->calendarSource(), &CalendarSource::changed, this, [this] {
            m_chosen = m_capture->calendarSource().calendars().second;
            rebuild();
        });
    }
    rebuild();
}

void MeetingCalendarsList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The chosen set is reloaded on every show, as it may have changed while the list was hidden.
    if (m_capture)
        m_chosen = m_capture->calendarSource().calendars().second;
    rebuild();
}

void MeetingCalendarsList::rebuild()
{
    clear(m_rows);
    // Without capture the list stays empty, not even showing the folder row.
    if (!m_capture)
        return;
    // Where meetings come from: the folder, and a way to open it.
    const QString folder = m_capture->calendarSource().folder();
    QString shown = QDir::toNativeSeparators(folder);
    // Only paths strictly below home are shortened; home itself is shown in full.
    if (const QString home = QDir::homePath(); folder.startsWith(home + QLatin1Char('/')))
        shown = QStringLiteral("~") + shown.mid(home.size());
    auto* place = new Form::Row(QStringLiteral("캘린더 폴더"));
    place->addSubtitle(shown)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* reveal = new QPushButton(QStringLiteral("파일 관리자에서 보기"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (!m_capture)
            return;
        // Opening the folder makes it first when it is missing, as allowing the calendar does.
        if (!m_capture->calendarSource().hasFullAccess())
            m_capture->requestCalendarAccess();
        // Without an opener the click still requests access but opens nothing.
        if (m_openUrl)
            m_openUrl(QUrl::fromLocalFile(m_capture->calendarSource().folder()));
    });
    place->values()->addWidget(reveal);
    m_rows->addWidget(place);

    // `first` holds the calendars and `second` the chosen ids. With no calendars the placeholder
    // row is the only row after the folder row.
    QList<LocalCalendar> all = m_capture->calendarSource().calendars().first;
    if (all.isEmpty())
        m_rows->addWidget(new Form::Row(QStringLiteral("아직 캘린더가 없습니다")));
    // Stable, so calendars with equal account and title keep the source's order.
    std::stable_sort(all.begin(), all.end(), [](const LocalCalendar& a, const LocalCalendar& b) {
        if (a.info.account != b.info.account)
            return a.info.account < b.info.account;
        return a.info.title < b.info.title;
    });
    const QList<CalendarSource::Skipped> skipped = m_capture->calendarSource().skippedFiles();
    for (const LocalCalendar& calendar : all) {
        auto* line = new Form::Row(calendar.info.title);
        if (!calendar.info.account.isEmpty())
            line->addSubtitle(calendar.info.account);
        if (const QString text = skippedText(calendar, skipped); !text.isEmpty())
            line->addSubtitle(text)->setObjectName(QStringLiteral("calendarSkipped"));
        auto* toggle = new QCheckBox;
        toggle->setAccessibleName(calendar.info.title);
        // The state is set before `toggled` is connected, so filling in the switch does not store
        // anything.
        toggle->setChecked(m_chosen.contains(calendar.info.id));
        const QString id = calendar.info.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (!m_capture)
                return;
            m_capture->setMeetingCalendar(id, on);
            // Re-read from the source instead of edited, so the set matches what the source holds
            // after the change.
            m_chosen = m_capture->calendarSource().calendars().second;
        });
        line->values()->addWidget(toggle);
        m_rows->addWidget(line);
    }
}
