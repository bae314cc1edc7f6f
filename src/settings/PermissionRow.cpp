/*
 * A `Form::Row` showing a permission's purpose, an optional hint, and on the right either a
 * request button or a green "granted" check. `setGranted` switches between the two and hides the
 * hint once the permission is granted.
 */
#include "PermissionRow.h"

#include <QLabel>
#include <QPushButton>

PermissionRow::PermissionRow(const QString& title, const QString& detail, bool granted, std::optional<QString> hint,
    std::function<void()> request, QWidget* parent)
    : Form::Row(title, nullptr, parent)
    , m_granted(granted)
{
    addSubtitle(detail);
    // Without a hint, `m_hint` stays null, and `setGranted` skips it.
    if (hint)
        m_hint = addSubtitle(*hint);
    m_button = new QPushButton(QStringLiteral("허용하기"));
    // An empty `request` makes the button do nothing.
    connect(m_button, &QPushButton::clicked, this, [request = std::move(request)] {
        if (request)
            request();
    });
    m_grantedLabel = Form::greenCheck(QStringLiteral("허용됨"));
    values()->addWidget(m_button);
    values()->addWidget(m_grantedLabel);
    setGranted(granted);
}

void PermissionRow::setGranted(bool granted)
{
    m_granted = granted;
    m_button->setVisible(!granted);
    m_grantedLabel->setVisible(granted);
    if (m_hint)
        m_hint->setVisible(!granted);
}
