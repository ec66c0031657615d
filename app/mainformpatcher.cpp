// The main window's side of the patcher: its pop-up menu with the generated "New" submenu, new
// contraptions at the press point, editors and help for a node, and the panel's events, which pass
// cords and deletions to the patch edits and bring the transport into line with what went.
#include "app/mainform.h"

#include "app/newmenu.h"
#include "audio/engine.h"
#include "controls/QJPatcherPanel.h"
#include "patch/contraption.h"
#include "patch/maker.h"

#include <QAction>
#include <QMenu>

void TMainForm::WirePatcher()
{
    Edits = std::make_unique<PatchEdits>(*Engine, *PatcherPanel);
    PatcherPopup = new QMenu(this);
    PatcherEditItem = PatcherPopup->addAction(QStringLiteral("Edit"));
    PatcherPopup->setDefaultAction(PatcherEditItem);
    PatcherHelpItem = PatcherPopup->addAction(QStringLiteral("Help"));
    PatcherPopup->addSeparator();
    // Nodes and cords are deleted with the panel's keys; the item only names the command.
    PatcherDeleteItem = PatcherPopup->addAction(QStringLiteral("Delete"));
    PatcherPopup->addSeparator();
    PatcherNewItem = PatcherPopup->addMenu(QStringLiteral("New"));
    for (QAction* a : {PatcherEditItem, PatcherHelpItem, PatcherDeleteItem})
        a->setEnabled(false);
    connect(PatcherEditItem, &QAction::triggered, this, [this] { PatcherEditItemClick(); });
    connect(PatcherHelpItem, &QAction::triggered, this, [this] { PatcherHelpItemClick(); });
    PatcherPanel->SetPopupMenu(PatcherPopup);

    PatcherPanel->OnMouseDown = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                       int y) { PatcherPanelMouseDown(sender, button, shift, x, y); };
    PatcherPanel->OnDblClick = [this](QObject* sender) { PatcherPanelDblClick(sender); };
    PatcherPanel->OnCreateConnection = [this](QObject* sender, QJPatcherConnection* cord, bool& abort) {
        PatcherPanelCreateConnection(sender, cord, abort);
    };
    PatcherPanel->OnDeleteConnection = [this](QObject* sender, QJPatcherConnection* cord, bool& abort) {
        PatcherPanelDeleteConnection(sender, cord, abort);
    };
    PatcherPanel->OnDeleteNode = [this](QObject* sender, QJPatcherNode* node) { PatcherPanelDeleteNode(sender, node); };
    // A selection deleted cord by cord would rebuild the processing order at every step of a chain.
    PatcherPanel->OnDeletionsBegin = [this](QObject*) { Edits->DeletionsBegin(); };
    PatcherPanel->OnDeletionsEnd = [this](QObject*) { Edits->DeletionsEnd(); };
}

void TMainForm::BuildNewSubmenu()
{
    SoundInNewItem = nullptr;
    SoundOutNewItem = nullptr;
    NewMenuRoot = PatcherNewItem;
    const TNewMenuItems items = BuildNewMenu(NewMenuRoot, TContraptionFactory::Instance()->Makers,
                                             [this](TContraptionMaker* maker) { NewContraptionItemClick(maker); });
    SoundInNewItem = items.SoundIn;
    SoundOutNewItem = items.SoundOut;
}

TSkellingContraption* TMainForm::ContraptionOf(const QJPatcherNode* node) { return PatchEdits::ContraptionOf(node); }

TSkellingContraption* TMainForm::ContraptionAt(int index) const
{
    return ContraptionOf(PatcherPanel->GetNodes(index));
}

void TMainForm::PatcherPanelMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    LastPatcherX = x;
    LastPatcherY = y;
    NodeUnderMouse = PatcherPanel->NodeIndexAt(x, y);
    PatcherEditItem->setEnabled(NodeUnderMouse != -1);
    PatcherHelpItem->setEnabled(PatcherEditItem->isEnabled());
    if (SoundInNewItem)
        SoundInNewItem->setEnabled(!Engine->HasLiveSoundIn());
    if (SoundOutNewItem)
        SoundOutNewItem->setEnabled(!Engine->HasSoundOut());
}

void TMainForm::NewContraptionItemClick(TContraptionMaker* maker)
{
    if (!maker)
        return;
    // An empty name: the maker numbers it, or names a single-instance type after itself. Null means
    // it refused and has said why.
    if (Edits->Add(maker->CreateContraption(Engine, ""), LastPatcherX, LastPatcherY))
        UpdateTransportControls();
}

void TMainForm::PatcherPanelDblClick(QObject*)
{
    if (TSkellingContraption* c = ContraptionAt(PatcherPanel->NodeIndexAt(LastPatcherX, LastPatcherY)))
        c->ShowForm();
}

void TMainForm::PatcherEditItemClick()
{
    if (TSkellingContraption* c = ContraptionAt(NodeUnderMouse))
        c->ShowForm();
}

void TMainForm::PatcherHelpItemClick()
{
    if (TSkellingContraption* c = ContraptionAt(NodeUnderMouse))
        c->Maker->ShowHelp();
}

void TMainForm::PatcherPanelCreateConnection(QObject*, QJPatcherConnection* cord, bool& abort)
{
    // A second cord into an inlet is refused silently.
    abort = !Edits->CordDrawn(cord);
}

void TMainForm::PatcherPanelDeleteConnection(QObject*, QJPatcherConnection* cord, bool&) { Edits->CordGoing(cord); }

void TMainForm::PatcherPanelDeleteNode(QObject*, QJPatcherNode* node)
{
    // The panel has deleted the node's cords already; the message waits until the lock is free.
    const std::string failure = Edits->NodeGoing(node);
    if (!failure.empty())
        ShowEngineError(failure.c_str());
    UpdateTransportControls();
}
