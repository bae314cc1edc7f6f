#pragma once

#include <QWidget>

#include <functional>

class Capture;
class Notifier;
class QPushButton;

// The first-run form in its own window. Its start button remembers that onboarding is done
// ("onboarded") and then calls `finish`.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(Capture* capture, Notifier* notifier, std::function<void()> finish, QWidget* parent = nullptr);

    QPushButton* startButton() const { return start_; }

private:
    Capture* capture_;
    Notifier* notifier_;
    std::function<void()> finish_;
    QPushButton* start_;
};
