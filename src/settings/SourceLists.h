#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AgentHookInstaller;
class Capture;
class CommitSource;
class FileChangeSource;
class QLabel;
class QPushButton;
class QSettings;
class QUrl;
class QVBoxLayout;

// The work folders whose commits are read and whose file changes are watched: the common code
// folders, the learned repositories and the folders the user added, each removable.
class FoldersList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString path;
        QString kind;
        bool operator==(const Row&) const = default;
    };
    using PickFolders = std::function<QStringList(QWidget* parent)>;

    // `fileChanges` and `commits` (none: no notes) tell which folders are only partly watched and
    // what git refused or could not read in them; they live as long as `capture`.
    FoldersList(Capture* capture, const FileChangeSource* fileChanges, const CommitSource* commits,
        PickFolders pickFolders, QWidget* parent = nullptr);

    QList<Row> rows() const;
    // The path with the home folder written as "~".
    static QString shownPath(const QString& path, const QString& home);
    QPushButton* removeButton(const QString& path) const;
    QPushButton* addButton() const { return m_add; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<Capture> m_capture;
    const FileChangeSource* m_fileChanges;
    const CommitSource* m_commits;
    PickFolders m_pick;
    QVBoxLayout* m_rows;
    QPushButton* m_add;
    QList<QPair<QString, QPushButton*>> m_removers;
};

// The coding agents whose hooks bring their prompts and tool runs into the journal.
class AgentHooksList : public QWidget {
    Q_OBJECT
public:
    AgentHooksList(QString home, QString dataFolder, QSettings* settings, QWidget* parent = nullptr);

    void refresh();
    const QHash<QString, bool>& installed() const { return m_installed; }
    const std::optional<QString>& error() const { return m_error; }
    // The row's action button ("연결하기" or "연결 끊기"); nullptr when it offers none.
    QPushButton* button(const QString& id) const;
    QWidget* row(const QString& id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The installer over this list's home, data folder and settings.
    AgentHookInstaller installer() const;
    void rebuild();
    void act(const QString& id, bool connect);

    QString m_home;
    QString m_dataFolder;
    QSettings* m_settings;
    QHash<QString, bool> m_installed;
    std::optional<QString> m_error;
    QVBoxLayout* m_rows;
    QLabel* m_errorLabel;
    QHash<QString, QWidget*> m_rowWidgets;
    QHash<QString, QPushButton*> m_buttons;
};

// The calendar folder, with a button that opens it, and its calendars, each a switch that says
// whether its events are meetings. Calendars put into the folder appear as they come.
class MeetingCalendarsList : public QWidget {
    Q_OBJECT
public:
    explicit MeetingCalendarsList(
        Capture* capture, std::function<void(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);
    const QSet<QString>& chosen() const { return m_chosen; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QPointer<Capture> m_capture;
    std::function<void(const QUrl&)> m_openUrl;
    QSet<QString> m_chosen;
    QVBoxLayout* m_rows;
};
