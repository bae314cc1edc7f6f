/*
 * Builds a settings row of weekday checkboxes and two hour pickers, and writes every user change
 * into the recording policy through the capture's policy update. The row never edits the policy
 * itself: it reads it back through the policy-reading function and redraws in refresh(). refresh()
 * runs at construction, after each hour choice and whenever the capture's recorder changes. Signal
 * blockers stop this redrawing from being taken as fresh user input.
 */
#include "WorkHoursRow.h"

#include "Form.h"
#include "capture/Capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The list order is the order of the checkboxes; the numbers are what is stored in the policy's
// work days, with 1 for 일 placed last.
WorkHoursRow::Days WorkHoursRow::standardDays()
{
    return { { 2, QStringLiteral("월") }, { 3, QStringLiteral("화") }, { 4, QStringLiteral("수") },
        { 5, QStringLiteral("목") }, { 6, QStringLiteral("금") }, { 7, QStringLiteral("토") },
        { 1, QStringLiteral("일") } };
}

QString WorkHoursRow::hourText(int hour)
{
    // For example 9 gives "9:00" and 24 gives "24:00".
    return QString::number(hour) + QStringLiteral(":00");
}

WorkHoursRow::WorkHoursRow(
    Capture* capture, PolicyReading policy, std::function<void()> onWorkDaysChange, Days days, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_policy(std::move(policy))
    , m_onWorkDaysChange(std::move(onWorkDaysChange))
    , m_days(std::move(days))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* boxes = new QWidget;
    auto* boxRow = new QHBoxLayout(boxes);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(4);
    for (const auto& [weekday, label] : m_days) {
        auto* box = new QCheckBox(label);
        // The weekday is kept on the box itself, so dayBox() and refresh() can match boxes without
        // a parallel index list.
        box->setProperty("weekday", weekday);
        boxRow->addWidget(box);
        m_boxes.append(box);
        connect(box, &QCheckBox::toggled, this, [this, weekday](bool on) {
            if (!m_capture)
                return;
            m_capture->updatePolicy([&](RecordingPolicy& policy) {
                if (on)
                    policy.workDays.insert(weekday);
                else
                    policy.workDays.remove(weekday);
            });
            // Runs only after the policy update, so the callback already sees the new set of days.
            if (m_onWorkDaysChange)
                m_onWorkDaysChange();
        });
    }
    column->addWidget(new Form::Row(QStringLiteral("업무일"), boxes));
    // No work day at all is no ordinary evening: nothing is recorded on any day.
    m_noDays = Form::note(QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다."));
    m_noDays->setWordWrap(true);
    m_noDays->setContentsMargins(12, 0, 12, 8);
    m_noDays->setVisible(false);
    column->addWidget(m_noDays);

    auto* hours = new QWidget;
    auto* hourRow = new QHBoxLayout(hours);
    hourRow->setContentsMargins(0, 0, 0, 0);
    m_start = new QComboBox;
    m_start->setAccessibleName(QStringLiteral("시작"));
    // Start offers 0 to 23 and end offers 1 to 24, so a range always fits within one day; each
    // item's data is its hour.
    for (int hour = 0; hour <= 23; ++hour)
        m_start->addItem(hourText(hour), hour);
    m_end = new QComboBox;
    m_end->setAccessibleName(QStringLiteral("끝"));
    for (int hour = 1; hour <= 24; ++hour)
        m_end->addItem(hourText(hour), hour);
    m_start->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_end->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    hourRow->addWidget(m_start);
    hourRow->addWidget(new QLabel(QStringLiteral("~")));
    hourRow->addWidget(m_end);
    column->addWidget(new Form::Row(QStringLiteral("업무 시간"), hours));

    // activated fires only on a user's choice, not on the setCurrentIndex calls in refresh().
    connect(m_start, &QComboBox::activated, this, [this](int index) { chooseStart(m_start->itemData(index).toInt()); });
    connect(m_end, &QComboBox::activated, this, [this](int index) { chooseEnd(m_end->itemData(index).toInt()); });
    if (m_capture)
        connect(m_capture, &Capture::recorderChanged, this, &WorkHoursRow::refresh);
    refresh();
}

QCheckBox* WorkHoursRow::dayBox(int weekday) const
{
    for (QCheckBox* box : m_boxes)
        if (box->property("weekday").toInt() == weekday)
            return box;
    return nullptr;
}

void WorkHoursRow::refresh()
{
    if (!m_capture)
        return;
    const RecordingPolicy policy = m_policy();
    for (QCheckBox* box : m_boxes) {
        // Without the blocker, setChecked would emit toggled and write the value just read back
        // into the policy.
        const QSignalBlocker blocker(box);
        box->setChecked(policy.workDays.contains(box->property("weekday").toInt()));
    }
    m_noDays->setVisible(policy.workDays.isEmpty());
    // A bound that is not a whole hour shows as the hour it lies in.
    const QSignalBlocker startBlocker(m_start);
    const QSignalBlocker endBlocker(m_end);
    // Minutes are floored to the hour and clamped into the picker's range: a lower bound of 570
    // (9:30) selects "9:00".
    m_start->setCurrentIndex(m_start->findData(qBound(0, policy.workMinutes.lower / 60, 23)));
    m_end->setCurrentIndex(m_end->findData(qBound(1, policy.workMinutes.upper / 60, 24)));
}

void WorkHoursRow::chooseStart(int hour)
{
    if (!m_capture)
        return;
    m_capture->updatePolicy([hour](RecordingPolicy& policy) {
        const int start = hour * 60;
        // Keeps the range at least an hour long: choosing start 10 while the end is 600 (10:00)
        // moves the end to 660.
        const int end = std::max(policy.workMinutes.upper, start + 60);
        policy.workMinutes = { start, end };
    });
    // Re-reading shows the other picker's adjusted bound as well.
    refresh();
}

void WorkHoursRow::chooseEnd(int hour)
{
    if (!m_capture)
        return;
    m_capture->updatePolicy([hour](RecordingPolicy& policy) {
        const int end = hour * 60;
        // Choosing end 8 while the start is 540 (9:00) pulls the start down to 420, keeping one
        // hour.
        const int start = std::min(policy.workMinutes.lower, end - 60);
        policy.workMinutes = { start, end };
    });
    refresh();
}
