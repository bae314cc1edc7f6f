#include "capture/AgentHook.h"

#include "core/EventStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AgentHook {

QString inboxPath()
{
    static const QString path = EventStore::directory() + QLatin1Char('/') + QLatin1String(inboxName);
    return path;
}

const QHash<QString, QString>& names()
{
    static const QHash<QString, QString> table { { QStringLiteral("claude"), QStringLiteral("Claude Code") },
        { QStringLiteral("codex"), QStringLiteral("Codex") } };
    return table;
}

namespace {

// ISO-8601 internet date-time with whole seconds and a zone, as jq's todate writes it.
std::optional<QDateTime> internetDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key, bool& ok)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

std::optional<Line> line(const QByteArray& text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto agent = object.value(QStringLiteral("agent"));
    const auto at = object.value(QStringLiteral("at"));
    if (!agent.isString() || !at.isString())
        return std::nullopt;
    const auto moment = internetDate(at.toString());
    if (!moment)
        return std::nullopt;
    bool ok = true;
    Line result { agent.toString(), optionalText(object, QStringLiteral("event"), ok),
        optionalText(object, QStringLiteral("cwd"), ok), *moment };
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<ActivityEvent> event(const QByteArray& text, const ProjectName& projectName)
{
    const auto read = line(text);
    if (!read)
        return std::nullopt;
    ActivityEvent result;
    result.kind = ActivityEvent::Kind::agent;
    result.start = read->at;
    result.end = read->at;
    result.appName = names().value(read->agent, read->agent);
    result.title = read->event;
    // The working directory comes from whatever the agent put on the hook's input: only a real
    // folder given as an absolute path may name a project (and so reach git).
    if (read->cwd && projectName) {
        const QFileInfo folder(*read->cwd);
        if (folder.isAbsolute() && folder.isDir())
            result.projectHint = projectName(*read->cwd);
    }
    return result;
}

QList<ActivityEvent> events(const QByteArray& text, const ProjectName& projectName)
{
    QList<ActivityEvent> result;
    for (const QByteArray& row : text.split('\n')) {
        if (row.isEmpty())
            continue;
        if (auto made = event(row, projectName))
            result.append(*made);
    }
    return result;
}

} // namespace AgentHook

AgentInbox::AgentInbox(QString folder)
    : m_folder(std::move(folder))
{ }

QString AgentInbox::inboxPath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(AgentHook::inboxName);
}

QString AgentInbox::takingPath() const
{
    return inboxPath() + QStringLiteral(".taking");
}

std::optional<AgentInbox::Identity> AgentInbox::identity() const
{
    struct stat info { };
    if (::stat(QFile::encodeName(takingPath()).constData(), &info) != 0)
        return std::nullopt;
    return Identity { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        quint64(info.st_ino) };
}

bool AgentInbox::take()
{
    if (const auto existing = identity()) {
        if (m_finished && *m_finished == *existing) {
            // Its lines are stored already: try once more to get rid of it, never read it again.
            if (::unlink(QFile::encodeName(takingPath()).constData()) == 0)
                m_finished.reset();
            return false;
        }
        return true;
    }
    m_finished.reset();
    if (!QFileInfo::exists(inboxPath()))
        return false;

    // The hooks append while holding this lock, so once we hold it no hook has the inbox open:
    // after the rename every later line goes to a new inbox.
    const int lock = ::open(QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(AgentHook::lockName)),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
        locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!locked)
            QThread::msleep(10);
    }
    bool moved = false;
    if (locked) {
        moved = ::rename(QFile::encodeName(inboxPath()).constData(), QFile::encodeName(takingPath()).constData()) == 0;
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    return moved;
}

std::optional<QByteArray> AgentInbox::readTaken() const
{
    QFile file(takingPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void AgentInbox::finishTaken()
{
    if (QFile::remove(takingPath())) {
        m_finished.reset();
        return;
    }
    QFile file(takingPath());
    if (file.resize(0)) {
        m_finished.reset();
        return;
    }
    m_finished = identity();
}
