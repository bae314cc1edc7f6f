/*
 * Builds the first-run form: a bold title, a stretch, and a right-aligned default start button
 * whose click stores "onboarded" in the capture settings, syncs them, then calls finish when one
 * was given.
 */
#include "shell/OnboardingView.h"

#include "capture/Capture.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingView::OnboardingView(Capture* capture, Notifier* notifier, std::function<void()> finish, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , notifier_(notifier)
    , finish_(std::move(finish))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Tallyday"));
    QFont font = TextStyle::title2();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    column->addStretch(1);

    start_ = new QPushButton(QStringLiteral("시작하기"));
    start_->setDefault(true);
    uiTestTag(start_, QStringLiteral("시작하기"));
    column->addWidget(start_, 0, Qt::AlignRight);
    connect(start_, &QPushButton::clicked, this, [this] {
        // The flag is written and synced before finish runs, so whatever finish does next already
        // finds onboarding recorded.
        capture_->settings().setValue(QStringLiteral("onboarded"), true);
        capture_->settings().sync();
        if (finish_)
            finish_();
    });
}
