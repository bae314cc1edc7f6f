#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The previous / next control with which the daily page moves by day and the weekly page by week.
class DateStepper : public QWidget {
    Q_OBJECT
public:
    // `go` is called with -1 by the previous button and +1 by the next one. The tags are the buttons'
    // tooltips and self-test labels.
    DateStepper(const QString& label, bool canGoForward, const QString& backTag, const QString& forwardTag,
        std::function<void(int)> go, QWidget* parent = nullptr);

    QPushButton* backButton() const { return m_back; }
    QPushButton* forwardButton() const { return m_forward; }
    QLabel* label() const { return m_label; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcons();

    std::function<void(int)> m_go;
    QPushButton* m_back;
    QLabel* m_label;
    QPushButton* m_forward;
};
