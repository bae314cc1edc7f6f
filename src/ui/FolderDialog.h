#pragma once

#include <QStringList>

class QFileDialog;
class QWidget;

namespace FolderDialog {

// Lets the user pick several folders at once: git repositories whose commits are read, or the
// folders that hold them. Answers the picked folders, nothing when the user cancelled.
QStringList pickGitFolders(QWidget* parent = nullptr);

// Sets `dialog` up as pickGitFolders shows it: folders only, several at once, opening in the home
// folder (the program's working directory means nothing to the user).
void prepareGitFolderDialog(QFileDialog& dialog);

} // namespace FolderDialog
