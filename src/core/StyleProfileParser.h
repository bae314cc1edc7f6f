#pragma once

#include "WeeklyReport.h"

#include <QSet>
#include <QString>

// Infers a report style from the text of a past weekly report: the title line becomes the title
// template, the headers that name a status become sections, and the most common item prefix
// becomes the bullet. Never fails; what it cannot recognise comes from the standard profile.
struct StyleProfileParser {
    // Characters (whole graphemes) that start an item line.
    static const QSet<QString>& bulletMarks();

    static StyleProfile parse(const QString& text);
};
