/*
 * Maps each event kind to its stored word through one table, read in both directions: word() scans
 * it by kind, and the two kindFromWord overloads scan it by text or by raw bytes. toJson writes
 * the two dates, the kind's word and whichever optional texts are present. fromJson reads them
 * back and throws DecodingError for a kind word the table lacks, so a kind must be in the table to
 * survive a round trip.
 */
#include "ActivityEvent.h"

#include "Json.h"

#include <array>
#include <cstring>

namespace {
struct KindWord {
    ActivityEvent::Kind kind;
    const char* word;
};
// Both directions rely on this table alone. A kind left out would get an empty word from word()
// and could not be read back by fromJson. The array size must match the number of entries.
constexpr std::array<KindWord, 9> kKindWords { {
    { ActivityEvent::Kind::app, "app" },
    { ActivityEvent::Kind::window, "window" },
    { ActivityEvent::Kind::calendar, "calendar" },
    { ActivityEvent::Kind::commit, "commit" },
    { ActivityEvent::Kind::file, "file" },
    { ActivityEvent::Kind::note, "note" },
    { ActivityEvent::Kind::idle, "idle" },
    { ActivityEvent::Kind::agent, "agent" },
    { ActivityEvent::Kind::task, "task" },
} };
} // namespace

// Calendar, commit, agent and task fall to the default and give false.
bool ActivityEvent::recordedHere(Kind kind)
{
    switch (kind) {
    case Kind::app:
    case Kind::window:
    case Kind::idle:
    case Kind::note:
    case Kind::file:
        return true;
    default:
        return false;
    }
}

QString ActivityEvent::word(Kind kind)
{
    // A linear scan over the nine entries; the empty return is reached only by a kind that is
    // absent from the table.
    for (const auto& entry : kKindWords)
        if (entry.kind == kind)
            return QString::fromLatin1(entry.word);
    return {};
}

std::optional<ActivityEvent::Kind> ActivityEvent::kindFromWord(const QString& word)
{
    for (const auto& entry : kKindWords)
        if (word == QLatin1String(entry.word))
            return entry.kind;
    return std::nullopt;
}

// Compares the length first, then the bytes, so "app" matches while "apps" and "App" do not, and
// no QString is built.
std::optional<ActivityEvent::Kind> ActivityEvent::kindFromWord(QByteArrayView word)
{
    for (const auto& entry : kKindWords)
        if (word.size() == qsizetype(std::strlen(entry.word)) && std::memcmp(word.data(), entry.word, word.size()) == 0)
            return entry.kind;
    return std::nullopt;
}

QJsonObject ActivityEvent::toJson() const
{
    QJsonObject object {
        { QStringLiteral("start"), Json::isoDate(start) },
        { QStringLiteral("end"), Json::isoDate(end) },
        { QStringLiteral("kind"), word(kind) },
    };
    Json::putOptional(object, QStringLiteral("appBundleID"), appBundleID);
    Json::putOptional(object, QStringLiteral("appName"), appName);
    Json::putOptional(object, QStringLiteral("title"), title);
    Json::putOptional(object, QStringLiteral("projectHint"), projectHint);
    Json::putOptional(object, QStringLiteral("externalID"), externalID);
    return object;
}

ActivityEvent ActivityEvent::fromJson(const QJsonObject& object)
{
    ActivityEvent event;
    event.start = Json::requireDate(object, QStringLiteral("start"));
    event.end = Json::requireDate(object, QStringLiteral("end"));
    // The kind is read as text first so that the error can quote the unknown word.
    auto kindText = Json::requireString(object, QStringLiteral("kind"));
    auto kind = kindFromWord(kindText);
    if (!kind)
        throw DecodingError(QStringLiteral("알 수 없는 종류 \"%1\"").arg(kindText));
    event.kind = *kind;
    event.appBundleID = Json::optionalString(object, QStringLiteral("appBundleID"));
    event.appName = Json::optionalString(object, QStringLiteral("appName"));
    event.title = Json::optionalString(object, QStringLiteral("title"));
    event.projectHint = Json::optionalString(object, QStringLiteral("projectHint"));
    event.externalID = Json::optionalString(object, QStringLiteral("externalID"));
    return event;
}

QString ActivityEvent::shownAppName() const
{
    // The name wins whenever it is present; with only an identifier that identifier is shown, and
    // with neither the result is "?".
    if (appName)
        return *appName;
    if (appBundleID)
        return *appBundleID;
    return QStringLiteral("?");
}
