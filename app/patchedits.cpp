/*
 * Carries out each edit of the patch as a matching pair of changes: one in the engine's signal
 * graph, one on the patcher panel. Add and Connect change the graph first and then ask the panel
 * for the node or cord. Disconnect, Delete and Clear only ask the panel, and the panel's events
 * come back to CordGoing, NodeGoing and CordDrawn to change the graph. The signal context is set
 * and rebuilds are held and released under the engine lock, taken and released by hand.
 * DeletionsBegin and DeletionsEnd, and Batch around its own lifetime, hold rebuilds so that a run
 * of changes costs one rebuild.
 */
#include "app/patchedits.h"

#include "audio/engine.h"
#include "controls/QJPatcherPanel.h"
#include "editor/editorhost.h"
#include "patch/contraption.h"
#include "patch/processor.h"

#include <exception>

TSkellingContraption* PatchEdits::ContraptionOf(const QJPatcherNode* node)
{
    // Add hands the contraption to the panel as the node's data, and this reads it back. NodeGoing
    // clears Data before the contraption is deleted, so a later lookup gives null rather than a
    // freed pointer.
    return node ? static_cast<TSkellingContraption*>(node->Data) : nullptr;
}

QJPatcherNode* PatchEdits::Add(TSkellingContraption* contraption, int x, int y)
{
    if (!contraption)
        return nullptr;
    KVSignalProcessor* processor = contraption->Processor;
    // The processor gets the engine's signal context under the lock before its port counts are
    // read for the node. A contraption without a processor gets a node with no ports.
    if (processor) {
        Engine.LockEngine();
        processor->SetContext(Engine.GetSignalContext());
        Engine.UnlockEngine();
    }
    const int inlets = processor ? processor->InletCount() : 0;
    const int outlets = processor ? processor->OutletCount() : 0;
    return Panel.AddNode(x, y, QString::fromStdString(contraption->Name), inlets, outlets, contraption);
}

bool PatchEdits::CordAllowed(const QJPatcherNode* from, int outlet, const QJPatcherNode* to, int inlet) const
{
    if (!ContraptionOf(from) || !ContraptionOf(to))
        return false;
    // Ports are checked against the node's own counts, so on a node with 2 outlets only outlets 0
    // and 1 pass. A cord from a node to itself is not excluded.
    if (outlet < 0 || outlet >= from->OutletCount || inlet < 0 || inlet >= to->InletCount)
        return false;
    return !to->HasConnectionToInlet(inlet);
}

bool PatchEdits::Join(const QJPatcherNode* from, int outlet, const QJPatcherNode* to, int inlet)
{
    if (!CordAllowed(from, outlet, to, inlet))
        return false;
    // Only the graph changes here. Connect adds the panel's cord afterwards, while CordDrawn works
    // on a cord the panel already holds.
    Engine.Connect(ContraptionOf(from), outlet, ContraptionOf(to), inlet);
    return true;
}

QJPatcherConnection* PatchEdits::Connect(QJPatcherNode* from, int outlet, QJPatcherNode* to, int inlet)
{
    // The panel's cord is added only after the graph took it, so a refused cord leaves both
    // unchanged.
    return Join(from, outlet, to, inlet) ? Panel.AddConnection(from, outlet, to, inlet) : nullptr;
}

// The panel's deletion raises the events that reach CordGoing, so the graph follows. The result is
// the panel's.
bool PatchEdits::Disconnect(QJPatcherConnection* cord) { return Panel.DeleteConnection(cord); }

bool PatchEdits::Delete(QJPatcherNode* node) { return Panel.DeleteNode(node); }

void PatchEdits::Clear()
{
    // Cord by cord the order would be rebuilt at every step of a chain; once, at the end, as a read
    // has it.
    Batch batch(*this);
    // The batch's destructor releases rebuilds after the panel is empty, so the order is rebuilt
    // once when Clear returns.
    Panel.Clear();
}

std::string PatchEdits::Discard(TSkellingContraption* contraption)
{
    // Under the lock: a buss's processor is in the graph from its making, and a stage's contraption
    // takes the stage with it.
    Engine.LockEngine();
    delete contraption; // its editor and, when it owns one, its processor go with it
    std::string failure;
    try {
        // With the contraption gone, input that runs or is starting without a live sound-in is
        // stopped, and so is output without a sound-out. A throw is kept as text, so the unlock
        // below is still reached.
        if (!Engine.HasLiveSoundIn() && (Engine.IsInputRunning() || Engine.IsInputStarting()))
            Engine.StopInput();
        if (!Engine.HasSoundOut() && (Engine.IsOutputRunning() || Engine.IsOutputStarting()))
            Engine.StopOutput();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Engine.UnlockEngine();
    // The text is empty when no stop was needed or each stop went through.
    return failure;
}

bool PatchEdits::CordDrawn(QJPatcherConnection* cord)
{
    if (!Join(cord->FromNode, cord->FromOutlet, cord->ToNode, cord->ToInlet))
        return false;
    Panel.Modified = true;
    return true;
}

void PatchEdits::CordGoing(const QJPatcherConnection* cord)
{
    // The panel removes the cord itself after this returns; only the graph's connection is undone
    // here.
    Engine.Disconnect(ContraptionOf(cord->FromNode), cord->FromOutlet, ContraptionOf(cord->ToNode), cord->ToInlet);
}

std::string PatchEdits::NodeGoing(QJPatcherNode* node)
{
    TSkellingContraption* contraption = ContraptionOf(node);
    // Data is cleared before the contraption is deleted, so the node never points at freed memory
    // while the panel finishes removing it.
    node->Data = nullptr;
    return Discard(contraption);
}

void PatchEdits::HandlePanelEvents()
{
    // Setting abort makes the panel drop a cord that the graph refused.
    Panel.OnCreateConnection = [this](QObject*, QJPatcherConnection* cord, bool& abort) { abort = !CordDrawn(cord); };
    Panel.OnDeleteConnection = [this](QObject*, QJPatcherConnection* cord, bool&) { CordGoing(cord); };
    Panel.OnDeleteNode = [this](QObject*, QJPatcherNode* node) {
        const std::string failure = NodeGoing(node);
        // Only a failed audio stop is reported; the node is deleted either way.
        if (!failure.empty())
            EditorHost().MessageBox(Panel.window(), QString::fromStdString(failure), QStringLiteral("Skellidorn"),
                                    QMessageBox::Ok, QMessageBox::Critical);
    };
    Panel.OnDeletionsBegin = [this](QObject*) { DeletionsBegin(); };
    Panel.OnDeletionsEnd = [this](QObject*) { DeletionsEnd(); };
}

void PatchEdits::DeletionsBegin()
{
    Engine.LockEngine();
    // HoldRebuilds here is paired with ReleaseRebuilds in DeletionsEnd. The panel raises both
    // events around a run of deletions.
    Engine.GetSignalContext()->HoldRebuilds();
    Engine.UnlockEngine();
}

void PatchEdits::DeletionsEnd()
{
    Engine.LockEngine();
    Engine.GetSignalContext()->ReleaseRebuilds();
    Engine.UnlockEngine();
}

// Holding starts when a Batch is made and ends when it is destroyed, so a Batch on the stack
// covers every edit in its scope, also when an exception leaves it.
PatchEdits::Batch::Batch(PatchEdits& edits) : Edits(edits) { Edits.DeletionsBegin(); }

PatchEdits::Batch::~Batch() { Edits.DeletionsEnd(); }
