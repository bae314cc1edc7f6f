#pragma once

#include "ai/AIError.h"

#include <QByteArray>

// Lets QCOMPARE show the user's sentence of an AIError that differs.
inline char* toString(const AIError& error)
{
    return qstrdup(error.message().toUtf8().constData());
}
