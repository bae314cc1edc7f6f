#pragma once

#include "SettingsEnvironment.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class Capture;
class QComboBox;
class QPushButton;
class QVBoxLayout;

// The applications recorded specially, each with "기록 안 함", "앱 이름만" or "전부 기록" (which
// takes it off the list), and the "앱 추가" menu of the applications running now. Every change is
// one policy update of the capture controller.
class ExcludedAppsList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString bundleID;
        bool nameOnly = false;
        bool operator==(const Row&) const = default;
    };
    using InstalledName = std::function<std::optional<QString>(const QString& bundleID)>;
    using Running = std::function<QList<RunningApp>()>;

    // Reads the lists from `policy` and changes them through `capture`.
    ExcludedAppsList(Capture* capture, PolicyReading policy, InstalledName installedName, Running running,
        QWidget* parent = nullptr);

    // The name of an application: its installed name without ".app", else the known name, else the
    // identifier itself.
    static QString name(const QString& bundleID, const InstalledName& installedName);
    static QString knownName(const QString& bundleID);

    // The listed rows: every application of the two lists, except those of the default lists that
    // are not installed here, sorted by name (code-point order, stable).
    QList<Row> rows() const;
    // What the add menu offers now.
    QList<RunningApp> runningApps() const;

    // The row's mode picker, nullptr when the application is not listed.
    QComboBox* picker(const QString& bundleID) const;
    QPushButton* addButton() const { return m_add; }

private:
    void rebuild();
    void fillMenu();
    void set(const QString& bundleID, bool nameOnly);
    void remove(const QString& bundleID);

    QPointer<Capture> m_capture;
    PolicyReading m_policy;
    InstalledName m_installedName;
    Running m_running;
    QVBoxLayout* m_rows;
    QPushButton* m_add;
    QList<QPair<QString, QComboBox*>> m_pickers;
    QList<Row> m_shown;
    bool m_built = false;
    // The lists of the last look at the rows: comparing them is cheap, naming and sorting the
    // rows is not, and the recorder changes at every window switch.
    QSet<QString> m_seenExcluded;
    QSet<QString> m_seenNameOnly;
};
