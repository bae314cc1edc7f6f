#pragma once

#include <QStringList>

class QWidget;

namespace FolderDialog {

// Lets the user pick several folders at once: git repositories whose commits are read, or the
// folders that hold them. Answers the picked folders, nothing when the user cancelled.
QStringList pickGitFolders(QWidget* parent = nullptr);

} // namespace FolderDialog
