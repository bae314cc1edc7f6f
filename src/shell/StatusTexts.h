#pragma once

#include "capture/CaptureStatus.h"
#include "capture/RecordingPolicy.h"

#include <QString>

// The status and duration texts of the popover, also shown by the main window's sidebar. The popover
// (MenuView, above the pages) offers them as `MenuView::statusText` and `MenuView::duration`; the
// pages below it use them from here.
struct StatusTexts {
    // "기록 중", "자리 비움", ... and for a pause "일시정지 · " with the local end time and "까지".
    static QString statusText(const CaptureStatus& status);
    // The same under the recording policy in force: with no work day chosen the hours off are every
    // day's, which is no ordinary evening, and the text says that recording is off every day.
    static QString statusText(const CaptureStatus& status, const RecordingPolicy& policy);
    // The popover's line under an off-hours status: when the policy records, or that it never does.
    static QString offHoursText(const RecordingPolicy& policy);

    // Seconds as Korean hours and minutes ("3시간 20분", "2시간", "45분"); zero units are left out and
    // the minutes are rounded to the nearest whole minute.
    static QString duration(double seconds);

    // Today's recorded time as the sidebar and the popover show it: "오늘 …", or, while the journal
    // cannot be read (so that what was stored earlier today is unknown), "시작한 뒤 …".
    static QString todayTime(double seconds, bool journalClosed);
};
