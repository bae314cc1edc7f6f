/*
 * Turns an exception from opening the journal into its failure kind, a prefixed error line and a
 * bare reason.
 */
#include "capture/JournalClosed.h"

#include "capture/JournalWriter.h"
#include "core/JournalError.h"

JournalClosed JournalClosed::of(const std::exception& error)
{
    const QString prefix = QStringLiteral("저장소를 열지 못했습니다: ");
    const CaptureStatus::Failure failure = JournalWriter::failureOf(error);
    // A busy journal takes the writer's locked reason; any other failure shows the error's own
    // text.
    if (failure == CaptureStatus::Failure::busy)
        return { failure, prefix + JournalWriter::lockedReason(),
            QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다") };
    return { failure, prefix + shownText(error) + QStringLiteral(" (열릴 때까지 기록은 메모리에 둡니다)"),
        shownText(error) };
}
