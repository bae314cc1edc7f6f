#pragma once

#include "Form.h"
#include "SettingsEnvironment.h"

#include <QPointer>

class Capture;
class QLineEdit;

// The excluded title words as one comma-separated field. Typing changes nothing; Return, leaving
// the field and the field going away store the words when they differ from the policy's.
class TitleWordsField : public Form::Row {
    Q_OBJECT
public:
    // Reads the words from `policy` and stores them through `capture`.
    TitleWordsField(Capture* capture, PolicyReading policy, QWidget* parent = nullptr);
    ~TitleWordsField() override;

    QLineEdit* field() const { return m_field; }
    void commit();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<Capture> m_capture;
    PolicyReading m_policy;
    QLineEdit* m_field;
};
