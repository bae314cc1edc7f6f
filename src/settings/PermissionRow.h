#pragma once

#include "Form.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// One permission: its name and purpose, whether it is granted, and a button that asks for it. The
// embedding page says what is granted (and updates it) and what asking means.
class PermissionRow : public Form::Row {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& detail, bool granted, std::optional<QString> hint,
        std::function<void()> request, QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool granted() const { return m_granted; }
    QPushButton* requestButton() const { return m_button; }
    QLabel* hintLabel() const { return m_hint; }
    QWidget* grantedLabel() const { return m_grantedLabel; }

private:
    bool m_granted;
    QLabel* m_hint = nullptr;
    QPushButton* m_button;
    QWidget* m_grantedLabel;
};
