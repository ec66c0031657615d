#include "patch/siggraph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <ostream>
#include <typeinfo>

// Statics are destroyed in reverse order of definition: SilentInput is defined first so that the
// output one goes first, as the graph expects.
KVSignal KVDynSigPipe::SilentInput;
KVSignal KVDynSigPipe::SilentOutput;

// ---- KVDynSigPipe ----

KVDynSigPipe::KVDynSigPipe(KVDynSigContext* context, int inletCount, int outletCount)
    : Inlets(static_cast<size_t>(std::max(inletCount, 0))), Outlets(static_cast<size_t>(std::max(outletCount, 0)))
{
    for (Inlet& in : Inlets)
        in.Signal = &SilentInput;
    for (Outlet& out : Outlets)
        out.Signal = &SilentOutput;
    if (context) {
        Context = context;
        context->AddPipe(this);
    }
}

KVDynSigPipe::~KVDynSigPipe()
{
    if (Context) {
        for (int i = 0; i < InletCount(); ++i) {
            Inlet& in = Inlets[i];
            if (in.Source)
                Context->Disconnect(in.Source, in.SourceOutlet, this, i);
        }
        for (int o = 0; o < OutletCount(); ++o) {
            std::list<Outlet::InletRef>& targets = Outlets[o].Targets;
            while (!targets.empty()) {
                const Outlet::InletRef last = targets.back();
                if (!Context->Disconnect(this, o, last.Pipe, last.Inlet))
                    targets.pop_back(); // a stale record; never loop on it
            }
        }
        Context->RemovePipe(this);
    }
    // Cords made between pipes that were never attached still point at this one.
    DropCords();
}

bool KVDynSigPipe::HasCords() const
{
    for (const Inlet& in : Inlets)
        if (in.Source)
            return true;
    return HasTargets();
}

bool KVDynSigPipe::HasTargets() const
{
    for (const Outlet& out : Outlets)
        if (!out.Targets.empty())
            return true;
    return false;
}

void KVDynSigPipe::DropCords()
{
    for (int i = 0; i < InletCount(); ++i) {
        Inlet& in = Inlets[i];
        if (!in.Source)
            continue;
        in.Source->Outlets[in.SourceOutlet].Targets.erase(in.Entry);
        in = Inlet{nullptr, -1, &SilentInput};
    }
    for (Outlet& out : Outlets) {
        for (const Outlet::InletRef& ref : out.Targets) {
            Inlet& in = ref.Pipe->Inlets[ref.Inlet];
            in = Inlet{nullptr, -1, &SilentInput};
        }
        out.Targets.clear();
    }
}

bool KVDynSigPipe::SetContext(KVDynSigContext* context)
{
    if (context == Context)
        return true;
    if (HasCords())
        return false;
    if (Context)
        Context->RemovePipe(this);
    Context = context;
    if (Context)
        Context->AddPipe(this);
    return true;
}

void KVDynSigPipe::SetOutletSignal(int outlet, KVSignal* signal)
{
    Outlet& out = Outlets[outlet];
    out.Signal = signal;
    for (const Outlet::InletRef& ref : out.Targets) {
        ref.Pipe->Inlets[ref.Inlet].Signal = signal;
        ref.Pipe->InletChanged(ref.Inlet);
    }
}

// ---- KVDynSigContext ----

KVDynSigContext::KVDynSigContext() = default;

KVDynSigContext::~KVDynSigContext()
{
    Destroying = true;
    while (!AllPipes.empty()) {
        KVDynSigPipe* pipe = AllPipes.back();
        AllPipes.pop_back();
        delete pipe; // null where a pipe went while rebuilds were held
    }
    while (!Limiters.empty())
        Limiters.pop_back();
}

void KVDynSigContext::AddPipe(KVDynSigPipe* pipe)
{
    pipe->AllSlot = AllPipes.size();
    AllPipes.push_back(pipe);
    if (pipe->OutletCount() > 0) {
        pipe->VisitGeneration = Generation - 1;
        return;
    }
    pipe->VisitGeneration = Generation;
    pipe->TerminalSlot = TerminalPipes.size();
    TerminalPipes.push_back(pipe);
    pipe->OrderSlot = UpdateList.size();
    UpdateList.push_back(pipe);
}

namespace {

// Empties the pipe's place in the list when the place is its own.
void Vacate(std::vector<KVDynSigPipe*>& list, size_t slot, const KVDynSigPipe* pipe, bool& gaps)
{
    if (slot < list.size() && list[slot] == pipe) {
        list[slot] = nullptr;
        gaps = true;
    }
}

// Closes the list's empty places, keeping its order, and tells each pipe its new place.
template <class Item, class Place>
void Close(std::vector<Item>& list, Place place)
{
    size_t kept = 0;
    for (Item& item : list) {
        if (!item)
            continue;
        place(*item, kept);
        if (&list[kept] != &item)
            list[kept] = std::move(item);
        ++kept;
    }
    list.resize(kept);
}

} // namespace

void KVDynSigContext::RemovePipe(KVDynSigPipe* pipe)
{
    if (Destroying)
        return;
    // Only while rebuilds are held can a pipe that goes still have a limiter or a place in the order.
    for (KVDynSigPipe::Outlet& out : pipe->Outlets) {
        if (OutletLimiter* limiter = out.Limiter) {
            if (limiter->Slot < Limiters.size() && Limiters[limiter->Slot].get() == limiter) {
                Limiters[limiter->Slot].reset();
                Gaps = true;
            }
            out.Limiter = nullptr;
        }
    }
    Vacate(AllPipes, pipe->AllSlot, pipe, Gaps);
    if (InOrder(pipe))
        Vacate(UpdateList, pipe->OrderSlot, pipe, Gaps);
    if (pipe->OutletCount() == 0) {
        Vacate(TerminalPipes, pipe->TerminalSlot, pipe, Gaps);
        RebuildOrMarkDue();
    }
    if (Holds == 0)
        CloseGaps();
}

void KVDynSigContext::CloseGaps()
{
    if (!Gaps)
        return;
    Gaps = false;
    Close(AllPipes, [](KVDynSigPipe& p, size_t at) { p.AllSlot = at; });
    Close(TerminalPipes, [](KVDynSigPipe& p, size_t at) { p.TerminalSlot = at; });
    Close(UpdateList, [](KVDynSigPipe& p, size_t at) { p.OrderSlot = at; });
    Close(Limiters, [](OutletLimiter& l, size_t at) { l.Slot = at; });
}

void KVDynSigContext::RebuildOrMarkDue()
{
    if (Holds > 0)
        RebuildDue = true;
    else
        Rebuild();
}

bool KVDynSigContext::Connect(KVDynSigPipe* source, int outlet, KVDynSigPipe* dest, int inlet, bool replace)
{
    if (!source || !dest)
        return false;
    // Both ends belong to this graph, or (cords made before attaching) to none. A cord from a pipe
    // outside the graph would put it in the order, and its destruction, which does not tell this
    // graph, would leave the audio thread running a deleted pipe.
    if (source->Context != dest->Context || (source->Context && source->Context != this))
        return false;
    if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= dest->InletCount())
        return false;
    KVDynSigPipe::Inlet& in = dest->Inlets[inlet];
    if (replace && in.Source)
        Disconnect(in.Source, in.SourceOutlet, dest, inlet);
    if (in.Source)
        return false;
    KVDynSigPipe::Outlet& out = source->Outlets[outlet];
    in.Entry = out.Targets.insert(out.Targets.end(), {dest, inlet});
    in.Source = source;
    in.SourceOutlet = outlet;
    in.Signal = out.Signal;
    dest->InletChanged(inlet);
    if (InOrder(dest))
        RebuildOrMarkDue();
    return true;
}

bool KVDynSigContext::Disconnect(KVDynSigPipe* source, int outlet, KVDynSigPipe* dest, int inlet)
{
    if (!source || !dest)
        return false;
    if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= dest->InletCount())
        return false;
    KVDynSigPipe::Inlet& in = dest->Inlets[inlet];
    if (in.Source != source || in.SourceOutlet != outlet)
        return false;
    source->Outlets[outlet].Targets.erase(in.Entry);
    in = KVDynSigPipe::Inlet{nullptr, -1, &KVDynSigPipe::SilentInput};
    dest->InletChanged(inlet);
    if (InOrder(source) && !source->HasTargets())
        RebuildOrMarkDue();
    return true;
}

void KVDynSigContext::HoldRebuilds() { ++Holds; }

void KVDynSigContext::ReleaseRebuilds()
{
    if (Holds > 0 && --Holds == 0) {
        RebuildIfDue();
        CloseGaps();
    }
}

void KVDynSigContext::RebuildIfDue()
{
    if (RebuildDue)
        Rebuild();
}

void KVDynSigContext::Rebuild()
{
    if (Destroying)
        return;
    RebuildDue = false;
    ++Generation;
    UpdateList.clear();
    for (auto& limiter : Limiters) {
        if (!limiter)
            continue;
        limiter->Slot = SpareLimiters.size();
        limiter->Spare = true;
        SpareLimiters.push_back(std::move(limiter));
    }
    Limiters.clear();
    Close(TerminalPipes, [](KVDynSigPipe& p, size_t at) { p.TerminalSlot = at; });
    for (KVDynSigPipe* terminal : TerminalPipes)
        Visit(terminal);
    while (!SpareLimiters.empty()) {
        if (const auto& spare = SpareLimiters.back())
            spare->Pipe->Outlets[spare->Outlet].Limiter = nullptr;
        SpareLimiters.pop_back();
    }
}

void KVDynSigContext::Visit(KVDynSigPipe* pipe)
{
    // Each frame stands for a pipe the walk is inside, and the inlet it looks at next: what a call
    // per pipe would keep on the thread's stack.
    auto enter = [this](KVDynSigPipe* p) {
        p->OnStack = true;
        p->VisitGeneration = Generation;
        VisitStack.push_back({p, 0});
    };
    enter(pipe);
    while (!VisitStack.empty()) {
        VisitFrame& frame = VisitStack.back();
        KVDynSigPipe* p = frame.Pipe;
        if (frame.NextInlet < p->Inlets.size()) {
            const KVDynSigPipe::Inlet& in = p->Inlets[frame.NextInlet++];
            if (in.Signal == &KVDynSigPipe::SilentInput || !in.Source)
                continue;
            KVDynSigPipe* source = in.Source;
            if (source->VisitGeneration != Generation)
                enter(source);
            else if (source->OnStack)
                NoteFeedback(source, in.SourceOutlet);
            continue;
        }
        p->OrderSlot = UpdateList.size();
        UpdateList.push_back(p);
        p->OnStack = false;
        VisitStack.pop_back();
    }
}

void KVDynSigContext::NoteFeedback(KVDynSigPipe* source, int outlet)
{
    OutletLimiter*& own = source->Outlets[outlet].Limiter;
    if (own && !own->Spare)
        return; // in Limiters already
    std::unique_ptr<OutletLimiter> limiter;
    if (own)
        limiter = std::move(SpareLimiters[own->Slot]); // its slot among the spares is left empty
    else
        limiter = std::make_unique<OutletLimiter>(source, outlet);
    own = limiter.get();
    own->Spare = false;
    own->Slot = Limiters.size();
    Limiters.push_back(std::move(limiter));
}

void KVDynSigContext::ProcessBlock()
{
    for (KVDynSigPipe* pipe : UpdateList)
        if (pipe)
            pipe->Process();
    for (const auto& limiter : Limiters)
        if (limiter)
            limiter->Process();
    if (ClockRunning.load(std::memory_order_acquire)) {
        const double step = KVBlockSize / SamplesPerTick.load(std::memory_order_relaxed);
        // The GUI thread stops the clock without the lock: running false, then position 0. A plain
        // load and store could write the old position, advanced, over that reset. Here the clock is
        // looked at again after every load of the position (a reset seen means a stop seen), and
        // the exchange fails on a position stored since that load.
        double position = ClockPosition.load(std::memory_order_acquire);
        while (ClockRunning.load(std::memory_order_acquire) &&
               !ClockPosition.compare_exchange_weak(position, position + step, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
        }
    }
}

void KVDynSigContext::ResetAll()
{
    RebuildIfDue();
    for (KVDynSigPipe* pipe : UpdateList)
        if (pipe)
            pipe->Reset();
}

std::string KVClassName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return name;
}

void KVDynSigContext::Dump(std::ostream& os) const
{
    auto list = [&os](const std::vector<KVDynSigPipe*>& pipes) {
        for (const KVDynSigPipe* pipe : pipes)
            if (pipe)
                os << '\t' << KVClassName(typeid(*pipe)) << "\t [ " << static_cast<const void*>(pipe) << " ]\n";
    };
    os << "All Pipes:\n";
    list(AllPipes);
    os << "Terminal Pipes:\n";
    list(TerminalPipes);
    os << "Update List:\n";
    list(UpdateList);
}

// ---- OutletLimiter ----

KVDynSigContextOutletLimiter::KVDynSigContextOutletLimiter(KVDynSigPipe* pipe, int outlet)
    : Core(1.0f, 2.0f, static_cast<int>(KVSampleRate * 0.05), static_cast<int>(KVSampleRate * 0.0),
           static_cast<int>(KVSampleRate * 0.05)),
      Noise(KVNoise::Dither()), Pipe(pipe), Outlet(outlet)
{
}

void KVDynSigContextOutletLimiter::Process()
{
    KVSignal& s = *Pipe->Outlets[Outlet].Signal;
    // An outlet that never bound a signal of its own still shows the shared silence; limiting it
    // would write noise into the silence every unconnected inlet and unbound outlet reads.
    if (&s == &KVDynSigPipe::SilentOutput || &s == &KVDynSigPipe::SilentInput)
        return;
    // The dither added, then the DC blocker, in one pass: the blocker's recursion is a chain of one
    // multiply and one add per sample, and the dither's lanes fill the time it leaves. The blocker
    // runs on a copy, since the stores into the block could otherwise alias its fields.
    float* const x = s.Samples;
    KVDCBlocker blocker = DCBlocker;
    Noise.RunBlock([&](uint32_t i, KVNoise::Lanes v) {
        KVNoise::Lanes in;
        std::memcpy(&in, x + i, sizeof in);
        in += v;
        for (int k = 0; k < 4; ++k)
            x[i + k] = blocker.Tick(in[k]);
    });
    DCBlocker = blocker;
    Core.Process(s, s);
    // An infinite or NaN sample anywhere in the block leaves the DC blocker's memory non-finite to the
    // block's end (its recursion never brings it back), so one look at the state after the block finds
    // it. Left alone, the loop would stay silent or NaN after its source is mended; instead this block
    // becomes silence and the next starts from a clean state.
    if (!DCBlocker.Finite() || !Core.Finite()) {
        DCBlocker.Reset();
        Core.Reset();
        s.Fill(0.0f);
    }
}
