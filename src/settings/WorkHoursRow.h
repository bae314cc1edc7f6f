#pragma once

#include "SettingsEnvironment.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>

class Capture;
class QCheckBox;
class QComboBox;
class QLabel;

// The work days (a checkbox per weekday) and work hours (a start and an end hour) of the recording
// policy. Every change goes through the capture controller's policy update, so it is stored and
// applies at once; the row follows the policy whoever changes it.
class WorkHoursRow : public QWidget {
    Q_OBJECT
public:
    using Days = QList<QPair<int, QString>>;
    // Monday first: 2 "월" … 7 "토", 1 "일".
    static Days standardDays();

    // Reads the days and hours from `policy` and changes them through `capture`;
    // `onWorkDaysChange` runs after every change of the work days (never after an hour change).
    WorkHoursRow(Capture* capture, PolicyReading policy, std::function<void()> onWorkDaysChange,
        Days days = standardDays(), QWidget* parent = nullptr);

    QCheckBox* dayBox(int weekday) const;
    QComboBox* startPicker() const { return m_start; }
    // Says that nothing is recorded on any day; shown while no work day is chosen.
    QLabel* noDaysNote() const { return m_noDays; }
    QComboBox* endPicker() const { return m_end; }

    // The hour as the pickers show it: "0:00" … "24:00".
    static QString hourText(int hour);

private:
    void refresh();
    void chooseStart(int hour);
    void chooseEnd(int hour);

    QPointer<Capture> m_capture;
    PolicyReading m_policy;
    std::function<void()> m_onWorkDaysChange;
    Days m_days;
    QList<QCheckBox*> m_boxes;
    QLabel* m_noDays;
    QComboBox* m_start;
    QComboBox* m_end;
};
