#pragma once

#include <QString>

#include <functional>

class QWidget;

// The small window that tells the user why this copy does not record.
namespace NoticeWindow {

// A small window telling the user `notice` (that this copy does not record, why, and what to
// do); `read` is called once it is closed.
QWidget* tellUser(const QString& notice, std::function<void()> read);

} // namespace NoticeWindow
