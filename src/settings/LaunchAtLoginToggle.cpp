/*
 * A row with one checkbox and a hidden error line under it. The checkbox starts from what
 * `isEnabled` reads at the entry path. Each toggle runs `changed`, which writes or removes the
 * entry, sets or clears the error through `setError`, and then reads the file again so the box
 * shows its real state. Empty constructor arguments select the real autostart path and program;
 * non-empty ones replace them.
 */
#include "LaunchAtLoginToggle.h"

#include "Form.h"
#include "LaunchAtLogin.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

LaunchAtLoginToggle::LaunchAtLoginToggle(QString entryPath, QString program, QWidget* parent)
    : QWidget(parent)
    , m_path(entryPath.isEmpty() ? LaunchAtLogin::entryPath() : std::move(entryPath))
    , m_program(program.isEmpty() ? LaunchAtLogin::program() : std::move(program))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    m_switch = new QCheckBox(QStringLiteral("로그인할 때 자동으로 실행"));
    m_switch->setChecked(LaunchAtLogin::isEnabled(m_path));
    column->addWidget(m_switch);
    m_errorLabel = Form::errorLine(QString());
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    connect(m_switch, &QCheckBox::toggled, this, &LaunchAtLoginToggle::changed);
}

void LaunchAtLoginToggle::changed(bool on)
{
    // Someone else may have changed the entry while the row was shown: then there is nothing to do.
    if (LaunchAtLogin::isEnabled(m_path) == on)
        return;
    // A success clears any earlier error. A `Failure` puts its description after the fixed prefix
    // in the error line.
    try {
        if (on)
            LaunchAtLogin::enable(m_path, m_program);
        else
            LaunchAtLogin::disable(m_path);
        setError(std::nullopt);
    } catch (const LaunchAtLogin::Failure& failure) {
        setError(QStringLiteral("자동 실행을 바꾸지 못했습니다: ") + failure.description());
    }
    const bool actual = LaunchAtLogin::isEnabled(m_path);
    // After a failure the box is set back to the file's state with its signals blocked, so the
    // correction does not run `changed` again. Example: enabling fails to write, `isEnabled` stays
    // false, and the checked box is unchecked silently.
    if (m_switch->isChecked() != actual) {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(actual);
    }
}

void LaunchAtLoginToggle::setError(const std::optional<QString>& error)
{
    // `nullopt` empties and hides the label; any string, even an empty one, shows it.
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
}
