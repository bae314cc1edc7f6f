#pragma once

#include "capture/CaptureStatus.h"

#include <QString>

// The status and duration texts of the popover, also shown by the main window's sidebar. The popover
// (MenuView, above the pages) offers them as `MenuView::statusText` and `MenuView::duration`; the
// pages below it use them from here.
struct StatusTexts {
    // "기록 중", "자리 비움", ... and for a pause "일시정지 · " with the local end time and "까지".
    static QString statusText(const CaptureStatus& status);

    // Seconds as Korean hours and minutes ("3시간 20분", "2시간", "45분"); zero units are left out and
    // the minutes are rounded to the nearest whole minute.
    static QString duration(double seconds);

    // Today's recorded time as the sidebar and the popover show it: "오늘 …", or, while the journal
    // cannot be read (so that what was stored earlier today is unknown), "시작한 뒤 …".
    static QString todayTime(double seconds, bool journalClosed);
};
