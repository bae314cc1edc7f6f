/*
 * Builds a non-native Qt folder picker that lets the user select several directories at once,
 * starting in the home folder. pickGitFolders sets the dialog up through prepareGitFolderDialog,
 * runs it modally and returns the chosen paths, or an empty list when the user cancels.
 */
#include "FolderDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace FolderDialog {

void prepareGitFolderDialog(QFileDialog& dialog)
{
    // The non-native dialog is needed because its list and tree views exist as child widgets,
    // which the loop below finds and switches to extended selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setDirectory(QDir::homePath());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    dialog.setWindowTitle(QStringLiteral("커밋을 읽을 git 저장소나, 저장소들이 들어 있는 상위 폴더를 고르세요."));
    // The Qt dialog picks one folder unless its views allow several.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QStringList pickGitFolders(QWidget* parent)
{
    QFileDialog dialog(parent);
    prepareGitFolderDialog(dialog);
    if (QApplication::activeWindow() == nullptr && parent == nullptr)
        dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace FolderDialog
