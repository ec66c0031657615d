// PatchEdits: the one way the patch changes. Its edits keep three stores in step: the engine's
// signal graph, the factory's list of live contraptions and the patcher panel's nodes and cords.
// The patcher's gestures come here through the main window's handlers of the panel's events; the
// document reader calls the edits directly.
//
// Every edit in one order:
//   Add         the maker has made the contraption (it is on the factory's list); its processor
//               joins the graph under the engine lock; the panel gets its node, on top, alone selected.
//   Connect     the checks below; the graph connects under the engine lock; the panel gets the cord.
//   Disconnect  through the panel: its cord event takes the cord out of the graph (under the lock),
//               then the panel drops the cord.
//   Delete      through the panel: each of the node's cords goes as in Disconnect, then the node's
//               event deletes the contraption under the lock (off the factory's list, and with its
//               processor out of the graph) and stops the audio whose stage went; the panel drops
//               the node.
//   Clear       Delete of every node, bottom first, the processing order rebuilt once at the end.
//   The panel's Delete of its selection: the selected cords, then the selected nodes, each as in
//               Disconnect and Delete, the processing order rebuilt once at the end.
// A cord is allowed from an outlet of one module's node to an inlet of another's (or the same one's)
// that the two have, into an inlet without a cord: the graph would replace a cord into an occupied
// inlet while the panel kept both. So after any sequence of edits every cord of the panel is one of
// the graph's with valid ports, no inlet has two, and the list, the panel's nodes and the module
// pipes in the graph are the same contraptions.
//
// The panel's events must reach CordDrawn, CordGoing and NodeGoing: the main window's handlers pass
// them on; without a window, HandlePanelEvents points the panel's events here.
//
// GUI thread only. The engine lock is taken and released by hand, never by a scoped guard: a stop of
// the audio may release it itself.
#pragma once

#include <string>

class QJPatcherConnection;
class QJPatcherNode;
class QJPatcherPanel;
class TAudioEngineModule;
class TSkellingContraption;

class PatchEdits
{
public:
    // Both outlive the edits.
    PatchEdits(TAudioEngineModule& engine, QJPatcherPanel& panel) : Engine(engine), Panel(panel) {}
    PatchEdits(const PatchEdits&) = delete;
    PatchEdits& operator=(const PatchEdits&) = delete;

    // ---- the edits ----
    // A contraption its maker has just made, outside the graph: its processor joins the graph and it
    // gets a node at (x, y) captioned with its name, with its processor's ports (none without one).
    // Null for a null contraption (a maker that refused).
    QJPatcherNode* Add(TSkellingContraption* contraption, int x, int y);
    // Whether the cord may be made: both nodes carry a contraption, the ports are theirs, the inlet
    // is free.
    bool CordAllowed(const QJPatcherNode* from, int outlet, const QJPatcherNode* to, int inlet) const;
    // The cord in the graph and on the panel; null, and nothing changed, when it is not allowed.
    QJPatcherConnection* Connect(QJPatcherNode* from, int outlet, QJPatcherNode* to, int inlet);
    // Through the panel's events; false when a handler refused.
    bool Disconnect(QJPatcherConnection* cord);
    bool Delete(QJPatcherNode* node);
    void Clear();
    // A contraption that was made but is not to be placed goes as a deleted node's does. The text of
    // an audio stop that failed, else "".
    std::string Discard(TSkellingContraption* contraption);

    // ---- what the panel's events do ----
    // A cord drawn with the mouse: allowed as Connect allows it, then connected in the graph. The
    // panel is marked modified, which it leaves alone for a drawn cord, so that the document asks
    // before losing it. False refuses it: the panel discards it.
    bool CordDrawn(QJPatcherConnection* cord);
    // A cord the panel is deleting leaves the graph.
    void CordGoing(const QJPatcherConnection* cord);
    // A node the panel is deleting, its cords gone already: the contraption is deleted under the
    // lock, with its editor and, when it owns it, its processor, and the audio of a stage that went
    // stops. The text of a stop that failed, else "".
    std::string NodeGoing(QJPatcherNode* node);
    // A run of the panel's deletions begins and ends: the processing order is rebuilt once, at the
    // end, as in a Batch.
    void DeletionsBegin();
    void DeletionsEnd();
    // Without a window: the panel's events come straight here; a failed stop is shown in a message
    // box.
    void HandlePanelEvents();

    // The contraption a node carries, or null.
    static TSkellingContraption* ContraptionOf(const QJPatcherNode* node);

    // Edits made while one lives (a document's records and cords) rebuild the processing order once,
    // when the last one ends.
    class Batch
    {
    public:
        explicit Batch(PatchEdits& edits);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PatchEdits& Edits;
    };

    TAudioEngineModule& Engine;
    QJPatcherPanel& Panel;

private:
    // The checks, then the cord in the graph.
    bool Join(const QJPatcherNode* from, int outlet, const QJPatcherNode* to, int inlet);
};
