/*
 * Checks that the folder picker set up by FolderDialog::prepareGitFolderDialog opens in the folder
 * that HOME names rather than in the working directory. It also checks that the picker's list view
 * allows extended selection, so several folders can be picked at once, and that it picks folders
 * rather than files.
 */
#include "TestRegistry.h"

#include "ui/FolderDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

class FolderDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder picker opens in the user's home, wherever the program was started from, and takes
    // several folders at once.
    void opensInTheHomeFolder()
    {
        QTemporaryDir home;
        QTemporaryDir started;
        const QByteArray savedHome = qgetenv("HOME");
        const QString savedDirectory = QDir::currentPath();
        qputenv("HOME", home.path().toUtf8());
        QVERIFY(QDir::setCurrent(started.path()));

        QFileDialog dialog;
        FolderDialog::prepareGitFolderDialog(dialog);
        const QString opened = dialog.directory().absolutePath();
        const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));

        // HOME and the working directory are restored before any comparison, because a failing
        // QCOMPARE returns at once and would otherwise leave them changed for later tests.
        QDir::setCurrent(savedDirectory);
        qputenv("HOME", savedHome);
        QCOMPARE(opened, QDir(home.path()).absolutePath());
        QVERIFY(list);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
    }
};

TALLYDAY_TEST(FolderDialogTest)
#include "FolderDialogTest.moc"
