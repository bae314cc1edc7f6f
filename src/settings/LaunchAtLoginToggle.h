#pragma once

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;

// The switch "로그인할 때 자동으로 실행": writes or removes the autostart entry, shows a one-line
// error when that fails, and always shows what the session will do at the next login.
class LaunchAtLoginToggle : public QWidget {
    Q_OBJECT
public:
    explicit LaunchAtLoginToggle(QString entryPath = {}, QString program = {}, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_switch; }
    const std::optional<QString>& error() const { return m_error; }
    QLabel* errorLabel() const { return m_errorLabel; }

private:
    void changed(bool on);
    void setError(const std::optional<QString>& error);

    QString m_path;
    QString m_program;
    QCheckBox* m_switch;
    QLabel* m_errorLabel;
    std::optional<QString> m_error;
};
