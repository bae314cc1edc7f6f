/*
 * Turns the text answers of the issue, page, site and user tools into activity events, a site
 * list, an account id or a key summary. All five public functions find a JSON object or array
 * through jsonValue, which falls back to a bracketed stretch when prose surrounds the JSON, and
 * all but sites then unwrap one "data" object through json. Lists go through objects, which
 * accepts an array only when every element is an object. An item lacking a required string member
 * is skipped on its own; text with no usable JSON yields an empty list or an absent value.
 */
#include "accounts/AtlassianActivity.h"

#include "accounts/OAuth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace AtlassianActivity {

namespace {

// Accepts only documents whose top level is an object or an array, so a bare JSON string or number
// counts as no JSON and sends jsonValue on to its bracket search.
std::optional<QJsonDocument> parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    return document;
}

// The JSON value of a text: the whole text, or else the stretch from its first opening bracket
// through the last closing bracket of the same kind.
std::optional<QJsonValue> jsonValue(const QString& text)
{
    auto asValue = [](const QJsonDocument& d) { return d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array()); };
    if (auto whole = parse(text.toUtf8()))
        return asValue(*whole);
    if (text.isEmpty())
        return std::nullopt;
    // Example: for the text `Found: {"issues":[]} (1 result)` the first bracket is the brace, the
    // last closing brace ends the stretch, and `{"issues":[]}` is parsed. The kind of the first
    // bracket decides, so a stray '[' in earlier prose makes the search look for ']' instead.
    const qsizetype open = text.indexOf(QRegularExpression(QStringLiteral("[\\[{]")));
    if (open < 0)
        return std::nullopt;
    const QChar closing = text[open] == u'[' ? u']' : u'}';
    const qsizetype close = text.lastIndexOf(closing);
    if (close <= open)
        return std::nullopt;
    if (auto part = parse(text.mid(open, close - open + 1).toUtf8()))
        return asValue(*part);
    return std::nullopt;
}

// The text's JSON object, one "data" object unwrapped.
std::optional<QJsonObject> json(const QString& text)
{
    const auto value = jsonValue(text);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject object = value->toObject();
    // Only one level is unwrapped, and only when "data" is an object; an array or string under
    // "data" leaves the outer object in place.
    const QJsonValue data = object.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject() : object;
}

// The value as a list of objects, or nothing when it is no array or holds anything else.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    // One non-object element makes the whole value unusable, so callers get the same result as for
    // a missing list.
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        list.append(item.toObject());
    }
    return list;
}

std::optional<QString> string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A member of any other type, a number included, counts as absent.
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// "yyyy-MM-dd'T'HH:mm:ss.SSSZ" with a numeric offset such as +0900, read without the locale.
std::optional<QDateTime> jiraDate(const QString& text)
{
    // The colon in the offset is optional, so both offset forms match; the digits are not
    // range-checked here but left to isoDate.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})([+-])(\\d{2}):?(\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The same reading as every other internet date-time, offsets past ±18:00 refused with it;
    // the milliseconds are left out, so the time is whole seconds.
    return isoDate(text.left(23) + match.captured(8) + match.captured(9) + u':' + match.captured(10));
}

// Strips only spaces and tabs from both ends; newlines and other whitespace stay.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QList<ActivityEvent> jiraTasks(const QString& toolText)
{
    QList<QJsonObject> issues;
    // The issues come either as an array under "issues" or as an object whose "nodes" array holds
    // them; any other shape gives no issues.
    if (const auto object = json(toolText)) {
        const QJsonValue list = object->value(QStringLiteral("issues"));
        if (auto direct = objects(list))
            issues = *direct;
        else if (list.isObject())
            issues = objects(list.toObject().value(QStringLiteral("nodes"))).value_or(QList<QJsonObject>());
    }
    QList<ActivityEvent> events;
    for (const QJsonObject& issue : issues) {
        const auto key = string(issue, QStringLiteral("key"));
        const QJsonValue fieldsValue = issue.value(QStringLiteral("fields"));
        // An issue needs a string key, a fields object and an updated time that jiraDate reads;
        // one without them is dropped and the rest are kept.
        if (!key || !fieldsValue.isObject())
            continue;
        const QJsonObject fields = fieldsValue.toObject();
        const auto updated = string(fields, QStringLiteral("updated"));
        const auto when = updated ? jiraDate(*updated) : std::nullopt;
        if (!when)
            continue;
        ActivityEvent event;
        event.kind = ActivityEvent::Kind::task;
        event.start = *when;
        event.end = *when;
        // Without a summary the title is the key alone: "ABC-12 " is trimmed to "ABC-12".
        event.title = trimBlanks(*key + u' ' + string(fields, QStringLiteral("summary")).value_or(QString()));
        std::optional<QString> project
            = string(fields.value(QStringLiteral("project")).toObject(), QStringLiteral("key"));
        // Without a project key in the fields, the part of the issue key before its first hyphen
        // stands in: "ABC-12" gives "ABC".
        if (!project) {
            const QStringList pieces = key->split(u'-', Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                project = pieces.first();
        }
        event.projectHint = project;
        // The first ten characters of the updated text are its date in its own offset, so one
        // issue updated twice on one day yields one id, and an update on another day yields a new
        // one.
        event.externalID = QStringLiteral("jira:") + *key + u':' + updated->left(10);
        events.append(event);
    }
    return events;
}

QList<ActivityEvent> confluenceTasks(const QString& toolText, const QDateTime& at)
{
    QList<QJsonObject> pages;
    if (const auto object = json(toolText)) {
        // Search answers carry a "results" array whose entries wrap the page under "content" and
        // name its space only through the container's display path; any other answer is read as a
        // "content" object holding a "nodes" array.
        if (const auto results = objects(object->value(QStringLiteral("results")))) {
            for (const QJsonObject& result : *results) {
                QJsonObject page = result.value(QStringLiteral("content")).toObject();
                const auto displayUrl = string(
                    result.value(QStringLiteral("resultGlobalContainer")).toObject(), QStringLiteral("displayUrl"));
                if (displayUrl) {
                    // The space key is the path piece after "spaces": "/spaces/DOC/overview"
                    // splits into "spaces", "DOC", "overview" and gives "DOC"; a path ending at
                    // "spaces" adds no space.
                    const QStringList pieces = displayUrl->split(u'/', Qt::SkipEmptyParts);
                    const qsizetype spaces = pieces.indexOf(QStringLiteral("spaces"));
                    if (spaces >= 0 && spaces + 1 < pieces.size())
                        page.insert(
                            QStringLiteral("space"), QJsonObject { { QStringLiteral("key"), pieces[spaces + 1] } });
                }
                // A result whose "content" is not an object becomes an empty page and is dropped
                // below for lack of an id.
                pages.append(page);
            }
        } else {
            pages = objects(object->value(QStringLiteral("content")).toObject().value(QStringLiteral("nodes")))
                        .value_or(QList<QJsonObject>());
        }
    }
    QList<ActivityEvent> events;
    for (const QJsonObject& page : pages) {
        const auto id = string(page, QStringLiteral("id"));
        const auto title = string(page, QStringLiteral("title"));
        if (!id || !title)
            continue;
        ActivityEvent event;
        event.kind = ActivityEvent::Kind::task;
        // No time is read from the page, so every page takes the caller's moment as both start and
        // end.
        event.start = at;
        event.end = at;
        event.title = *title + QStringLiteral(" 작성");
        event.projectHint = string(page.value(QStringLiteral("space")).toObject(), QStringLiteral("key"));
        // The id carries no day, so a page yields the same id on whichever day it is read.
        event.externalID = QStringLiteral("confluence:") + *id;
        events.append(event);
    }
    return events;
}

QList<Site> sites(const QString& toolText)
{
    // Unlike the other readers this one does not unwrap "data" first; it tries a top-level array,
    // then the object's "resources" array, then a "resources" array inside a "data" object.
    const auto value = jsonValue(toolText);
    QList<QJsonObject> resources;
    if (value) {
        if (auto list = objects(*value)) {
            resources = *list;
        } else if (value->isObject()) {
            const QJsonObject object = value->toObject();
            const QJsonValue data = object.value(QStringLiteral("data"));
            if (auto list = objects(object.value(QStringLiteral("resources"))))
                resources = *list;
            else if (data.isObject())
                resources = objects(data.toObject().value(QStringLiteral("resources"))).value_or(QList<QJsonObject>());
        }
    }
    QList<Site> result;
    QSet<QString> taken;
    for (const QJsonObject& resource : resources) {
        auto id = string(resource, QStringLiteral("id"));
        if (!id)
            id = string(resource, QStringLiteral("cloudId"));
        // The id comes from "id", or from "cloudId" when "id" is not a string; a resource whose id
        // was already seen is skipped, so the first occurrence and its name win.
        if (!id || taken.contains(*id))
            continue;
        taken.insert(*id);
        QString name = string(resource, QStringLiteral("name")).value_or(QString());
        // When "name" is not a string, the host of "url" names the site, and failing that the id
        // itself.
        if (!resource.value(QStringLiteral("name")).isString()) {
            const QUrl url(string(resource, QStringLiteral("url")).value_or(QString()));
            name = url.isValid() && !url.host().isEmpty() ? url.host() : *id;
        }
        result.append({ *id, name });
    }
    return result;
}

std::optional<QString> accountID(const QString& toolText)
{
    const auto object = json(toolText);
    if (!object)
        return std::nullopt;
    // The snake-case member wins when both spellings are present.
    if (auto id = string(*object, QStringLiteral("account_id")))
        return id;
    return string(*object, QStringLiteral("accountId"));
}

QString shape(const QString& toolText)
{
    if (const auto object = json(toolText)) {
        QStringList keys = object->keys();
        // Keys are sorted so one answer shape always logs the same line; they are the keys left
        // after one "data" level is unwrapped.
        std::sort(keys.begin(), keys.end());
        return keys.join(u',');
    }
    return QStringLiteral("JSON 아님(%1자)").arg(toolText.size());
}

} // namespace AtlassianActivity
