#pragma once

#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Reads the texts that the Atlassian tools answer with: usually JSON, sometimes JSON wrapped in
// prose or in a "data" object, sometimes no JSON at all. Forgiving: an item with a missing or
// mistyped field is dropped, never the whole answer, and nothing throws.
namespace AtlassianActivity {

struct Site {
    QString id; // the cloud id
    QString name;
    bool operator==(const Site&) const = default;
};

QList<ActivityEvent> jiraTasks(const QString& toolText);
QList<ActivityEvent> confluenceTasks(const QString& toolText, const QDateTime& at);
QList<Site> sites(const QString& toolText);
std::optional<QString> accountID(const QString& toolText);
// The member names of the text's JSON object, or "JSON 아님(<length>자)"; for log lines.
QString shape(const QString& toolText);

} // namespace AtlassianActivity
