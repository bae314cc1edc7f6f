#pragma once

#include "capture/CaptureStatus.h"

#include <QString>

#include <exception>

// Why the journal could not be opened: what the status says, and the sentence for the error line.
struct JournalClosed {
    CaptureStatus::Failure failure = CaptureStatus::Failure::other;
    QString errorLine;
    // The cause alone, as a page says it after "…읽지 못했습니다: ".
    QString reason;

    static JournalClosed of(const std::exception& error);
};
