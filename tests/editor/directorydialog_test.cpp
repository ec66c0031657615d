/*
 * Tests the directory selection form. It lists the path from the root down to a folder, indenting
 * two blanks a level, then that folder's sub-folders, with the hidden one left out and Alpha
 * before beta. Activating a line opens that folder, and anything but an existing folder is refused
 * and leaves the current one. The host's directory dialog is driven from a zero-delay timer inside
 * its modal loop, and it returns the folder on OK and an empty string on Cancel.
 */
#include "editor/directorydialog.h"

#include "editor/editorhost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Collects each row's text in order, so a whole listing is checked in one expectation.
QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

class DirectoryDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        // Canonical, so that a symbolic link in the temporary folder's path cannot make it differ
        // from what the form reports.
        Root = QDir(Temp.path()).canonicalPath();
        // .hidden must not appear in any listing, and gamma/inner gives gamma a sub-folder to list
        // once it is opened.
        for (const char* d : {"beta", "Alpha", "gamma/inner", ".hidden"})
            QDir(Root).mkpath(d);
    }
    // The host's dialog uses the shared form; freeing it here keeps one test's form from reaching
    // the next.
    void TearDown() override { FreeDirectorySelectionForm(); }

    QTemporaryDir Temp;
    QString Root;
};

TEST_F(DirectoryDialogTest, ListsThePathDownToTheFolderThenItsSubFolders)
{
    TDirectorySelectionForm form;
    EXPECT_EQ(form.windowTitle(), "Select A Directory...");
    EXPECT_EQ(form.size(), QSize(253, 269));
    // A trailing slash is accepted and dropped, since Directory() gives Root without it.
    ASSERT_TRUE(form.SetDirectory(Root + "/"));
    EXPECT_EQ(form.Directory(), Root);
    EXPECT_EQ(form.Label1->toolTip(), Root);

    // For a Root of /tmp/x the expected lines are "/", "  tmp", "    x", then the sub-folders at
    // six blanks.
    const QStringList parts = Root.split('/', Qt::SkipEmptyParts);
    QStringList expected{"/"};
    for (int i = 0; i < parts.size(); ++i)
        expected << QString(2 * (i + 1), ' ') + parts[i];
    const QString indent(2 * (parts.size() + 1), ' ');
    expected << indent + "Alpha" << indent + "beta" << indent + "gamma";
    EXPECT_EQ(Lines(form.DirectoryListBox1), expected);
    // The current row is the folder itself: the root is row 0, so the last path part is at row
    // parts.size().
    EXPECT_EQ(form.DirectoryListBox1->currentRow(), parts.size());
}

TEST_F(DirectoryDialogTest, ActivatingAFolderOpensIt)
{
    TDirectorySelectionForm form;
    ASSERT_TRUE(form.SetDirectory(Root));
    QListWidget* list = form.DirectoryListBox1;
    // The sub-folders come last, so the last row is gamma.
    const int gamma = list->count() - 1;
    emit list->itemActivated(list->item(gamma));
    EXPECT_EQ(form.Directory(), Root + "/gamma");
    EXPECT_TRUE(Lines(list).last().endsWith("inner"));
    // Up to the root by its line.
    emit list->itemActivated(list->item(0));
    EXPECT_EQ(form.Directory(), "/");
    EXPECT_EQ(list->item(0)->text(), "/");
}

TEST_F(DirectoryDialogTest, AnythingButAFolderKeepsTheCurrentOne)
{
    TDirectorySelectionForm form;
    ASSERT_TRUE(form.SetDirectory(Root));
    QFile file(Root + "/file.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& bad : {Root + "/missing", Root + "/file.txt", QString()})
        EXPECT_FALSE(form.SetDirectory(bad)) << bad.toStdString();
    EXPECT_EQ(form.Directory(), Root);
}

TEST_F(DirectoryDialogTest, TheHostsDirectoryDialogGivesTheFolderOnOkAndNothingOnCancel)
{
    struct Case { const char* button; QString result; };
    const Case cases[] = {{"ok", Root + "/beta"}, {"cancel", QString()}};
    for (const Case& c : cases) {
        // The dialog runs its own loop, so the checks and the click are queued to run inside it;
        // the capture of c by reference holds because SelectDirectory returns before the loop goes
        // on.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(DirectorySelectionForm, nullptr);
            EXPECT_TRUE(DirectorySelectionForm->isVisible());
            EXPECT_EQ(DirectorySelectionForm->Directory(), Root + "/beta");
            QTest::mouseClick(std::string(c.button) == "ok" ? DirectorySelectionForm->OkButton
                                                             : DirectorySelectionForm->CancelButton,
                              Qt::LeftButton);
        });
        EXPECT_EQ(EditorHost().SelectDirectory(nullptr, Root + "/beta"), c.result) << c.button;
    }
}

} // namespace
