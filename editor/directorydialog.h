// The directory dialog of the settings' search folders: the path from the root to the current
// folder, then the folders inside it; activating one (double click or Enter) opens it. The current
// folder stands in a sunken panel above the list. Linux has one root, so there is no drive box.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TDirectorySelectionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDirectorySelectionForm(QWidget* parent = nullptr);

    // The current folder, without trailing "/" ("/" for the root).
    QString Directory() const { return Current; }
    // Opens `path` when it names a folder; otherwise keeps the current one. False when it did not.
    bool SetDirectory(const QString& path);

    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* DirectoryListBox1 = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void Fill();
    void Open(QListWidgetItem* item);

    QString Current;
};

// The one dialog, made at start-up (or on first use) and shared.
extern TDirectorySelectionForm* DirectorySelectionForm;
TDirectorySelectionForm* MakeDirectorySelectionForm();
void FreeDirectorySelectionForm();
