#include "ExcludedAppsList.h"

#include "Form.h"
#include "capture/Capture.h"
#include "core/AppTables.h"

#include <QComboBox>
#include <QHash>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum Mode { off = 0, nameOnly = 1, all = 2 };

} // namespace

// The names of the default lists' applications, for when they are not installed here. The other
// platform's password vault has no name here: no text of ours names that platform's tools, and an
// application that is not installed is never listed anyway.
QString ExcludedAppsList::knownName(const QString& bundleID)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("com.kakao.KakaoTalkMac"), QStringLiteral("카카오톡") },
        { QStringLiteral("jp.naver.line.mac"), QStringLiteral("LINE") },
        { QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("Telegram") },
        { QStringLiteral("com.tdesktop.Telegram"), QStringLiteral("Telegram Desktop") },
        { QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp") },
        { QStringLiteral("com.apple.MobileSMS"), QStringLiteral("메시지") },
        { QStringLiteral("com.1password.1password"), QStringLiteral("1Password") },
        { QStringLiteral("com.agilebits.onepassword7"), QStringLiteral("1Password 7") },
        { QStringLiteral("com.bitwarden.desktop"), QStringLiteral("Bitwarden") },
        { QStringLiteral("com.apple.Passwords"), QStringLiteral("암호") },
        { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack") },
        { QStringLiteral("com.microsoft.teams2"), QStringLiteral("Microsoft Teams") },
        { QStringLiteral("com.apple.mail"), QStringLiteral("Mail") },
        { QStringLiteral("com.microsoft.Outlook"), QStringLiteral("Outlook") },
    };
    return names.value(bundleID);
}

QString ExcludedAppsList::name(const QString& bundleID, const InstalledName& installedName)
{
    if (installedName) {
        if (const auto installed = installedName(bundleID)) {
            QString shown = *installed;
            shown.remove(QStringLiteral(".app"));
            return shown;
        }
    }
    const QString known = knownName(bundleID);
    return known.isEmpty() ? bundleID : known;
}

ExcludedAppsList::ExcludedAppsList(
    Capture* capture, PolicyReading policy, InstalledName installedName, Running running, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_policy(std::move(policy))
    , m_installedName(std::move(installedName))
    , m_running(std::move(running))
{
    QVBoxLayout* column = Form::listColumn(this, m_rows);
    m_add = new QPushButton(QStringLiteral("앱 추가"));
    m_add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* menu = new QMenu(m_add);
    m_add->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &ExcludedAppsList::fillMenu);
    auto* addRow = new QWidget;
    auto* addLayout = new QVBoxLayout(addRow);
    addLayout->setContentsMargins(12, 8, 12, 8);
    addLayout->addWidget(m_add, 0, Qt::AlignLeft);
    column->addWidget(addRow);
    if (m_capture) {
        connect(m_capture, &Capture::recorderChanged, this, [this] {
            const RecordingPolicy policy = m_policy();
            if (policy.excludedApps != m_seenExcluded || policy.appNameOnlyApps != m_seenNameOnly)
                rebuild();
        });
    }
    rebuild();
}

QList<ExcludedAppsList::Row> ExcludedAppsList::rows() const
{
    QList<Row> rows;
    if (!m_capture)
        return rows;
    const RecordingPolicy policy = m_policy();
    QStringList excluded(policy.excludedApps.begin(), policy.excludedApps.end());
    QStringList names(policy.appNameOnlyApps.begin(), policy.appNameOnlyApps.end());
    // Sets have no order; sorting the identifiers first keeps equal names in a fixed order.
    excluded.sort();
    names.sort();
    for (const QString& id : excluded)
        rows.append({ id, false });
    for (const QString& id : names)
        rows.append({ id, true });
    // The default lists also name the other platform's applications and ones not installed here;
    // those are listed only where installed. Whatever the user put on a list keeps its row, with
    // or without a desktop entry, so that it can always be taken off again.
    rows.removeIf([this](const Row& row) {
        const bool byDefault
            = AppTables::excludedApps().contains(row.bundleID) || AppTables::appNameOnlyApps().contains(row.bundleID);
        return byDefault && (!m_installedName || !m_installedName(row.bundleID));
    });
    std::stable_sort(rows.begin(), rows.end(), [this](const Row& a, const Row& b) {
        return name(a.bundleID, m_installedName) < name(b.bundleID, m_installedName);
    });
    return rows;
}

QList<RunningApp> ExcludedAppsList::runningApps() const
{
    QList<RunningApp> offered;
    if (!m_capture || !m_running)
        return offered;
    const RecordingPolicy policy = m_policy();
    QSet<QString> seen;
    for (const RunningApp& app : m_running()) {
        if (app.ownProcess || app.bundleID.isEmpty() || seen.contains(app.bundleID))
            continue;
        if (policy.excludedApps.contains(app.bundleID) || policy.appNameOnlyApps.contains(app.bundleID))
            continue;
        seen.insert(app.bundleID);
        offered.append({ app.bundleID, app.name.isEmpty() ? app.bundleID : app.name, false });
    }
    std::stable_sort(
        offered.begin(), offered.end(), [](const RunningApp& a, const RunningApp& b) { return a.name < b.name; });
    return offered;
}

QComboBox* ExcludedAppsList::picker(const QString& bundleID) const
{
    for (const auto& [id, box] : m_pickers)
        if (id == bundleID)
            return box;
    return nullptr;
}

void ExcludedAppsList::rebuild()
{
    // The recorder changes with every sample; the rows are rebuilt only when the lists did, so an
    // open picker stays open.
    if (m_capture) {
        const RecordingPolicy policy = m_policy();
        m_seenExcluded = policy.excludedApps;
        m_seenNameOnly = policy.appNameOnlyApps;
    }
    const QList<Row> current = rows();
    if (m_built && current == m_shown)
        return;
    m_built = true;
    m_shown = current;
    m_pickers.clear();
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const Row& row : current) {
        auto* box = new QComboBox;
        box->setAccessibleName(QStringLiteral("방식"));
        box->addItems({ QStringLiteral("기록 안 함"), QStringLiteral("앱 이름만"), QStringLiteral("전부 기록") });
        box->setCurrentIndex(row.nameOnly ? nameOnly : off);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        const QString id = row.bundleID;
        // The policy change rebuilds the list; the old pickers go only once their signal is done.
        connect(box, &QComboBox::activated, this, [this, id](int index) {
            if (index == off)
                set(id, false);
            else if (index == nameOnly)
                set(id, true);
            else
                remove(id);
        });
        m_pickers.append({ id, box });
        m_rows->addWidget(new Form::Row(name(id, m_installedName), box));
    }
}

void ExcludedAppsList::fillMenu()
{
    QMenu* menu = m_add->menu();
    menu->clear();
    const QList<RunningApp> apps = runningApps();
    for (const RunningApp& app : apps) {
        const QString id = app.bundleID;
        menu->addAction(app.name, this, [this, id] { set(id, false); });
    }
    // An empty menu would open as a bare sliver and look broken.
    if (apps.isEmpty())
        menu->addAction(QStringLiteral("실행 중인 다른 앱이 없습니다"))->setEnabled(false);
}

void ExcludedAppsList::set(const QString& bundleID, bool nameOnly)
{
    if (!m_capture)
        return;
    m_capture->updatePolicy([&](RecordingPolicy& policy) {
        if (nameOnly) {
            policy.excludedApps.remove(bundleID);
            policy.appNameOnlyApps.insert(bundleID);
        } else {
            policy.appNameOnlyApps.remove(bundleID);
            policy.excludedApps.insert(bundleID);
        }
    });
}

void ExcludedAppsList::remove(const QString& bundleID)
{
    if (!m_capture)
        return;
    m_capture->updatePolicy([&](RecordingPolicy& policy) {
        policy.excludedApps.remove(bundleID);
        policy.appNameOnlyApps.remove(bundleID);
    });
}
