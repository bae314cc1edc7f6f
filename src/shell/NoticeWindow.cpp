/*
 * Shows a warning box with a single OK button, raises and focuses it without blocking, and hands
 * it back; the box deletes itself once closed, and the callback, if one was given, runs when it
 * finishes.
 */
#include "shell/NoticeWindow.h"

#include "shell/AppLook.h"

#include <QMessageBox>
#include <QPushButton>

namespace NoticeWindow {

QWidget* tellUser(const QString& notice, std::function<void()> read)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tallyday"), notice, QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box->setWindowIcon(AppLook::appIcon());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The paths in it can be copied to remove what stands there.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The lambda owns the callback and has the box as its context, so it dies with the box and can
    // run at most once.
    QObject::connect(box, &QMessageBox::finished, box, [read = std::move(read)] {
        if (read)
            read();
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

} // namespace NoticeWindow
