#include "capture/AgentHook.h"

#include "core/EventStore.h"
#include "platform/FolderWatch.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(inboxLog, TALLYDAY_APP_ID ".inbox")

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

namespace {

std::optional<Line> lineOf(const QJsonDocument& document)
{
    if (!document.isObject())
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

bool isText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // the decoding runs only when its result is taken
    return !decoder.hasError();
}

} // namespace

std::optional<Line> line(const QByteArray& text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return lineOf(document);
}

namespace {

ActivityEvent eventOf(const Line& read, const ProjectName& projectName)
{
    ActivityEvent result;
    result.kind = ActivityEvent::Kind::agent;
    result.start = read.at;
    result.end = read.at;
    result.appName = names().value(read.agent, read.agent);
    result.title = read.event;
    // The working directory comes from whatever the agent put on the hook's input: only a real
    // folder given as an absolute path may name a project (and so reach git).
    if (read.cwd && projectName) {
        const QFileInfo folder(*read.cwd);
        if (folder.isAbsolute() && folder.isDir())
            result.projectHint = projectName(*read.cwd);
    }
    return result;
}

} // namespace

std::optional<ActivityEvent> event(const QByteArray& text, const ProjectName& projectName)
{
    const auto read = line(text);
    if (!read)
        return std::nullopt;
    return eventOf(*read, projectName);
}

Dropped& Dropped::operator+=(const Dropped& other)
{
    tooLong += other.tooLong;
    notText += other.notText;
    notJson += other.notJson;
    notALine += other.notALine;
    return *this;
}

QList<ActivityEvent> events(const QByteArray& text, const ProjectName& projectName, Dropped* dropped)
{
    Dropped counted;
    QList<ActivityEvent> result;
    for (const QByteArray& row : text.split('\n')) {
        if (row.isEmpty())
            continue;
        if (row.size() > AgentInbox::sliceSize) {
            ++counted.tooLong;
            continue;
        }
        QJsonParseError error;
        const auto document = QJsonDocument::fromJson(row, &error);
        if (error.error != QJsonParseError::NoError) {
            ++(isText(row) ? counted.notJson : counted.notText);
            continue;
        }
        if (const auto read = lineOf(document))
            result.append(eventOf(*read, projectName));
        else
            ++counted.notALine;
    }
    if (dropped)
        *dropped += counted;
    return result;
}

void logDropped(const Dropped& dropped)
{
    if (dropped.total() == 0)
        return;
    QStringList why;
    auto add = [&why](qsizetype count, const char* what) {
        if (count > 0)
            why << QStringLiteral("%1 %2줄").arg(QString::fromUtf8(what)).arg(count);
    };
    add(dropped.tooLong, "너무 긴 줄");
    add(dropped.notText, "텍스트가 아닌 바이트");
    add(dropped.notJson, "읽을 수 없는 JSON");
    add(dropped.notALine, "에이전트 기록이 아닌 JSON");
    qCWarning(inboxLog, "에이전트 수신함에서 %lld줄을 버렸습니다: %s", qint64(dropped.total()),
        qUtf8Printable(why.join(QStringLiteral(", "))));
}

} // namespace AgentHook

AgentInbox::AgentInbox(QString folder)
    : m_folder(std::move(folder))
{ }

AgentInbox::~AgentInbox() = default;

void AgentInbox::watchArrivals()
{
    m_arrivals = std::make_unique<FolderWatch>(false, QLatin1String(AgentHook::inboxName));
    if (!m_arrivals->watch({ m_folder }))
        m_arrivals.reset();
}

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
    if (::lstat(QFile::encodeName(takingPath()).constData(), &info) != 0)
        return std::nullopt;
    return Identity { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        quint64(info.st_ino) };
}

void AgentInbox::clearTaken(const char* what)
{
    const QByteArray path = QFile::encodeName(takingPath());
    // A folder is moved aside rather than deleted with whatever it holds.
    const QString aside = takingPath() + QStringLiteral(".not-a-file-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const bool cleared = ::unlink(path.constData()) == 0 || ::rmdir(path.constData()) == 0
        || ::rename(path.constData(), QFile::encodeName(aside).constData()) == 0;
    qCWarning(inboxLog, "에이전트 수신함 자리에 일반 파일이 아닌 항목(%s)이 있어 %s: %s", what,
        cleared ? "치웠습니다" : "치우지 못했습니다", path.constData());
    m_reading.reset();
}

bool AgentInbox::take()
{
    // Only a take of ours, or a run before this one, leaves a taken file: once found gone, it is
    // not looked for again until this inbox takes one.
    if (m_takenMayExist) {
        if (const auto existing = identity()) {
            if (m_finished && *m_finished == *existing) {
                // Its lines are stored already: try once more to get rid of it, never read it again.
                if (::unlink(QFile::encodeName(takingPath()).constData()) == 0)
                    m_finished.reset();
                return false;
            }
            return true;
        }
        m_takenMayExist = false;
    }
    m_finished.reset();
    // Once found missing, or moved away, the inbox is looked for again only after one appeared.
    const bool watched = m_arrivals && m_arrivals->isWatching();
    if (watched && !m_arrivals->changed())
        return false;
    if (!QFileInfo::exists(inboxPath())) {
        if (watched)
            m_arrivals->looked();
        return false;
    }

    // The hooks append while holding this lock, so once we hold it no hook has the inbox open:
    // after the rename every later line goes to a new inbox.
    const int lock = ::open(QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(AgentHook::lockName)),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    // Taking runs on the tick: a hook in the middle of its append is not waited for, the inbox
    // is taken at a later tick.
    const bool locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    bool moved = false;
    if (locked) {
        moved = ::rename(QFile::encodeName(inboxPath()).constData(), QFile::encodeName(takingPath()).constData()) == 0;
        if (moved) {
            m_takenMayExist = true;
            // Gone under its own name: a hook's next line makes a new inbox, which the watch reports.
            if (watched)
                m_arrivals->looked();
        }
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    return moved;
}

std::optional<QByteArray> AgentInbox::readTaken(const std::optional<AgentInboxPosition>& stored)
{
    const QByteArray path = QFile::encodeName(takingPath());
    // Never follow a link (to /dev/zero, say) and never wait for a writer on a pipe.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info { };
        if (error == ELOOP || (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)))
            clearTaken(error == ELOOP ? "링크" : "항목");
        return std::nullopt;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        clearTaken(S_ISDIR(info.st_mode) ? "폴더" : S_ISFIFO(info.st_mode) ? "파이프" : "특수 파일");
        return std::nullopt;
    }
    // A different file under the taken name starts from its beginning, unless the store says how
    // far this very file was taken in before the program last stopped.
    const Identity current { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        quint64(info.st_ino) };
    if (!m_reading || *m_reading != current) {
        m_reading = current;
        m_offset = 0;
    }
    if (stored && stored->inode == current.inode && stored->size == current.size
        && stored->modified == current.modified)
        m_offset = std::clamp<qint64>(stored->offset, 0, current.size);
    auto readAt = [fd](QByteArray& into, qint64 at) {
        qint64 got = 0;
        while (got < into.size()) {
            const ssize_t n = ::pread(fd, into.data() + got, size_t(into.size() - got), off_t(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        into.truncate(got);
    };
    m_skippedLong = 0;
    QByteArray bytes;
    for (;;) {
        bytes.resize(qsizetype(std::min<qint64>(sliceSize, std::max<qint64>(0, current.size - m_offset))));
        readAt(bytes, m_offset);
        m_sliceIsLast = m_offset + bytes.size() >= current.size;
        if (m_sliceIsLast) {
            m_sliceEnd = current.size;
            break;
        }
        // Whole lines only.
        if (const auto newline = bytes.lastIndexOf('\n'); newline >= 0) {
            bytes.truncate(newline + 1);
            m_sliceEnd = m_offset + newline + 1;
            break;
        }
        // A line longer than a whole slice: skipped now up to its end, and the slice after it
        // read in its place, rather than a slice of it a tick.
        ++m_skippedLong;
        qint64 at = m_offset + bytes.size();
        for (;;) {
            readAt(bytes, at);
            if (bytes.isEmpty()) {
                m_offset = current.size;
                break;
            }
            if (const auto newline = bytes.indexOf('\n'); newline >= 0) {
                m_offset = at + newline + 1;
                break;
            }
            at += bytes.size();
            bytes.resize(sliceSize);
        }
    }
    ::close(fd);
    return bytes;
}

AgentInboxPosition AgentInbox::takenUpTo() const
{
    if (!m_reading)
        return {};
    return { m_reading->inode, m_reading->size, m_reading->modified, m_sliceEnd };
}

void AgentInbox::finishTaken()
{
    if (!m_sliceIsLast) {
        m_offset = m_sliceEnd;
        return;
    }
    m_reading.reset();
    m_offset = 0;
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
