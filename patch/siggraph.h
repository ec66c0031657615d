// The signal graph: pipes (one per processor) with numbered inlets and outlets, the cords between them,
// and the context that orders and runs them one block at a time.
//
// Threads: the context has no lock of its own. ProcessBlock runs on the audio thread and reads only
// the processing order, the limiters, the pipes' inlets and outlets and the clock. Every structural
// change (Connect, Disconnect, SetContext, registering a terminal pipe, destroying a pipe) happens on
// the GUI thread under the engine lock, which the audio thread also holds while it processes a block.
// Registering a pipe with outlets touches only AllPipes and the new pipe, which the audio thread never
// reads, so that may happen without the lock. The clock fields are atomics: the tempo controls and the
// clock-driven processors read and write them without the lock.
#pragma once

#include "patch/limiter.h"
#include "patch/noise.h"
#include "patch/signal.h"

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class KVDynSigContext;
struct KVDynSigContextOutletLimiter;

class KVDynSigPipe
{
public:
    struct Outlet
    {
        struct InletRef
        {
            KVDynSigPipe* Pipe = nullptr;
            int Inlet = 0;
            bool operator==(const InletRef&) const = default;
        };
        // One per cord leaving this outlet, in the order they were made. A list, so that a cord goes
        // at the same cost however many leave the outlet.
        std::list<InletRef> Targets;
        KVSignal* Signal = nullptr; // &SilentOutput until the pipe binds a signal of its own
        // The limiter of a feedback loop closing through this outlet, while the context has one.
        KVDynSigContextOutletLimiter* Limiter = nullptr;
    };

    struct Inlet
    {
        KVDynSigPipe* Source = nullptr; // null when unconnected
        int SourceOutlet = -1;          // the source's outlet number, -1 when unconnected
        KVSignal* Signal = nullptr;     // the source outlet's signal, or &SilentInput when unconnected
        // While connected: this cord's entry among the source outlet's targets.
        std::list<Outlet::InletRef>::iterator Entry{};
    };

    // Every unconnected inlet reads SilentInput; every outlet reads SilentOutput until bound.
    // The graph never writes into either.
    static KVSignal SilentInput;
    static KVSignal SilentOutput;

    KVDynSigPipe(KVDynSigContext* context, int inletCount, int outletCount);
    virtual ~KVDynSigPipe();
    KVDynSigPipe(const KVDynSigPipe&) = delete;
    KVDynSigPipe& operator=(const KVDynSigPipe&) = delete;

    virtual void Reset() {}
    virtual void Process() = 0;     // one block of the outlets from the inlets
    virtual void InletChanged(int /*inlet*/) {}

    // Moves the pipe to another context (or none). A pipe that still has cords stays where it is and
    // the call returns false: the other ends would point into a graph that no longer knows it.
    bool SetContext(KVDynSigContext* context);
    // Binds an outlet's signal and passes it on to every inlet the outlet feeds.
    void SetOutletSignal(int outlet, KVSignal* signal);

    int InletCount() const { return static_cast<int>(Inlets.size()); }
    int OutletCount() const { return static_cast<int>(Outlets.size()); }
    bool InletConnected(int i) const { return Inlets[i].Signal != &SilentInput; }
    bool HasCords() const;
    bool HasTargets() const;

    KVDynSigContext* Context = nullptr;
    int VisitGeneration = 0; // the context generation in which the pipe was last placed in the order
    bool OnStack = false;    // true while the order-building visit is inside this pipe
    std::vector<Inlet> Inlets;
    std::vector<Outlet> Outlets;

private:
    friend class KVDynSigContext;
    void DropCords();

    // Places in the context's lists, so that leaving them costs the same however long they are.
    size_t AllSlot = 0;      // in AllPipes
    size_t TerminalSlot = 0; // in TerminalPipes, for a pipe without outlets
    size_t OrderSlot = 0;    // in UpdateList, while in the processing order
};

// Cleans and limits, in place, the block of an outlet through which a feedback loop closes. A block
// that leaves its state infinite or NaN comes out as silence, and the state starts again clean.
// Known to the graph as KVDynSigContext::OutletLimiter.
struct KVDynSigContextOutletLimiter
{
    KVLimiter Core;
    KVDCBlocker DCBlocker;
    KVNoise Noise;
    KVDynSigPipe* Pipe;
    int Outlet;
    // Its place in the context's Limiters, or during a rebuild among the spares (Spare set).
    size_t Slot = 0;
    bool Spare = false;

    KVDynSigContextOutletLimiter(KVDynSigPipe* pipe, int outlet);
    void Process();
};

class KVDynSigContext
{
public:
    using OutletLimiter = KVDynSigContextOutletLimiter;

    KVDynSigContext();
    ~KVDynSigContext();
    KVDynSigContext(const KVDynSigContext&) = delete;
    KVDynSigContext& operator=(const KVDynSigContext&) = delete;

    // Called only by pipes.
    void AddPipe(KVDynSigPipe* pipe);
    void RemovePipe(KVDynSigPipe* pipe);

    // False, changing nothing, for an outlet or inlet number out of range, for ends that are not
    // both in this context (or both unattached) or, without replace, an occupied inlet. With
    // replace the old cord into the inlet is removed first.
    bool Connect(KVDynSigPipe* source, int outlet, KVDynSigPipe* dest, int inlet, bool replace);
    // False, changing nothing, for a number out of range or a cord that does not exist.
    bool Disconnect(KVDynSigPipe* source, int outlet, KVDynSigPipe* dest, int inlet);

    // While held, a change that would rebuild the processing order (a cord made or taken away, a
    // terminal pipe gone) only marks the rebuild due, and the last release makes it, once: a
    // document's cords, made one after another, and a patch taken apart cord by cord would otherwise
    // rebuild the order once each. ResetAll makes a due rebuild first. Meanwhile the order that runs
    // is the last one built without the pipes destroyed since (and their limiters); it lacks what the
    // held cords bring in and may run pipes that no longer lead to a terminal. The order that results
    // is the one a rebuild of the graph as it then stands gives. GUI thread, under the engine lock.
    void HoldRebuilds();
    void ReleaseRebuilds();

    // One block: every pipe of the order, then the limiters, then the clock. Allocates nothing.
    // While rebuilds are held, the order and the limiters may hold empty places (null), where a
    // destroyed pipe stood; every reader of UpdateList skips them.
    void ProcessBlock();
    // Reset of every pipe in the processing order, in order.
    void ResetAll();
    void Dump(std::ostream& os) const;

    bool InOrder(const KVDynSigPipe* pipe) const { return pipe->VisitGeneration == Generation; }

    bool Destroying = false;
    int Generation = 0;
    std::vector<KVDynSigPipe*> TerminalPipes;
    std::vector<KVDynSigPipe*> UpdateList;
    std::vector<KVDynSigPipe*> AllPipes;
    std::vector<std::unique_ptr<OutletLimiter>> Limiters;
    std::vector<std::unique_ptr<OutletLimiter>> SpareLimiters; // only during a rebuild

    // The musical clock: 24 ticks per beat, 96 per bar.
    std::atomic<double> ClockPosition{0.0};                  // in ticks
    std::atomic<double> SamplesPerTick{KVSampleRate / 48.0}; // 918.75 at 120 beats per minute
    std::atomic<bool> ClockRunning{false};

private:
    void Rebuild();
    // The rebuild that a hold put off, when one is due.
    void RebuildIfDue();
    // Places the pipe and, before it, its sources in the order: depth first through the inlets in
    // index order, with a stack of its own (a serial chain of any length).
    void Visit(KVDynSigPipe* pipe);
    void NoteFeedback(KVDynSigPipe* source, int outlet);
    // A rebuild now, or when the hold ends.
    void RebuildOrMarkDue();
    // Closes the places that destroyed pipes left in the lists.
    void CloseGaps();

    struct VisitFrame
    {
        KVDynSigPipe* Pipe;
        size_t NextInlet;
    };
    std::vector<VisitFrame> VisitStack; // only during a rebuild

    int Holds = 0;
    bool RebuildDue = false;
    bool Gaps = false; // a list holds an empty place
};

// The readable name of a class ("KVOscillator", "(anonymous namespace)::Probe"), not the mangled one
// typeid gives.
std::string KVClassName(const std::type_info& type);

// The samples per tick for a tempo in beats per minute.
inline double KVSamplesPerTick(double bpm) { return KVSampleRate / (bpm * 24.0 / 60.0); }
