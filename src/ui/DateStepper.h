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

    QPushButton* backButton() const { return back_; }
    QPushButton* forwardButton() const { return forward_; }
    QLabel* label() const { return label_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcons();

    std::function<void(int)> go_;
    QPushButton* back_;
    QLabel* label_;
    QPushButton* forward_;
};
