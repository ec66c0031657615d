// The main window's document: the document of its patch, the questions about it, the controller
// behind File > New, Open, Reopen, Revert, Save and Save As and the close test, and the recent list
// behind File > Reopen, wired into the window's hooks; and the window as the document sees it: the
// tempo field and the panes.
#include "app/mainform.h"

#include "app/alignpanel.h"
#include "app/document.h"
#include "app/reloadmanager.h"
#include "app/skdocument.h"
#include "controls/QJNumberEdit.h"
#include "controls/patternedscrollbox.h"

#include <QAction>

void TMainForm::InstallDocuments(TSettingsStore& settings)
{
    DocumentQueries = std::make_unique<SKDocumentQueries>(this);
    Document = std::make_unique<SKDocument>(*Engine, *Edits, *this);
    DocumentController = std::make_unique<QJDocumentController>(DocumentQueries.get(), Document.get());
    ReloadManager = std::make_unique<QJReloadManager>(settings, QJReloadManager::DefaultKey());

    QJDocumentController* controller = DocumentController.get();
    SKDocument* document = Document.get();
    QJReloadManager* recent = ReloadManager.get();
    Hooks.NewDocument = [controller] { return controller->New(); };
    Hooks.OpenDocument = [controller] { return controller->Open(); };
    Hooks.OpenDocumentFile = [controller](const QString& path) { return controller->OpenFile(path.toStdString()); };
    Hooks.RevertDocument = [controller] { return controller->Revert(); };
    Hooks.SaveDocument = [controller] { return controller->Save(); };
    Hooks.SaveDocumentAs = [controller] { return controller->SaveAs(); };
    Hooks.CanClose = [controller] { return controller->CanClose(); };
    Hooks.DocumentModified = [document] {
        document->UpdateModified();
        return document->Modified;
    };
    Hooks.DocumentFileName = [document] { return QString::fromStdString(document->GetFileName()); };
    Hooks.DocumentTitle = [document] { return QString::fromStdString(document->GetTitle()); };
    Hooks.SetDocumentModified = [document] { document->Modified = true; };
    Hooks.AddRecentDocument = [recent](const QString& path) { recent->Add(path.toStdString()); };
    Hooks.FillReopenMenu = [this, recent](QMenu* menu) {
        recent->BuildMenu(menu, [this](const QString& path) { ReopenItemClick(path); });
    };
    UpdateCaption();
    UpdateCommandStates();
}

DocumentLayout TMainForm::Layout() const { return {Panel2->width(), !Panel2->isHidden(), !ScrollBox->isHidden()}; }

void TMainForm::ShowTempo(double bpm) { TempoNumberEdit->SetValue(bpm); }

void TMainForm::SetPatcherWidth(long long width)
{
    const long long most = WinSplit1->MaxTargetSize();
    Panel2->resize(static_cast<int>(width < 0 || width > most ? most : width), Panel2->height());
    Client->Realign();
}

void TMainForm::SetPatcherShown(bool shown)
{
    // The item's command inverts its check, then lays the panes out by it.
    PatcherPaneItem->setChecked(!shown);
    PatcherPaneItemClick();
}

void TMainForm::SetPropertiesShown(bool shown)
{
    PropertiesPaneItem->setChecked(!shown);
    PropertiesPaneItemClick();
}
