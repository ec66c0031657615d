/*
 * Defines the mono and stereo buss processors and registers their twelve makers. Each Process
 * walks the inlets in order, copying the first patched one into the output and summing every later
 * one onto it, so no separate clearing pass is needed. When every inlet reads the silent block,
 * the output is filled with zeros. Each Register function builds its maker once, as a
 * function-local static.
 */
#include "modules/mixers/busses.h"

#include "modules/mixers/mixblocks.h"

// ---- processors

SKMonoBuss::SKMonoBuss(KVDynSigContext* context, int inputs)
    : KVSignalProcessor(context, inputs, 1), InputCount(InletCount())
{
    SetOutletSignal(0, &Output);
}

void SKMonoBuss::Process()
{
    bool first = true;
    for (int i = 0; i < InputCount; ++i) {
        const KVSignal* in = Inlets[i].Signal;
        // An unpatched inlet reads the shared SilentInput block, so skipping it changes no sum.
        if (in == &SilentInput)
            continue;
        if (first)
            mixblocks::Copy(*in, Output);
        else
            mixblocks::Sum(*in, Output);
        first = false;
    }
    // Still true only if every inlet was silent; the stale block from the last call must be
    // zeroed.
    if (first)
        Output.Fill(0.0f);
}

SKStereoBuss::SKStereoBuss(KVDynSigContext* context, int pairs)
    : KVSignalProcessor(context, 2 * pairs, 2), InputCount(InletCount())
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
}

void SKStereoBuss::Process()
{
    bool first = true;
    // Steps by pairs: with 3 pairs InputCount is 6 and i runs 0, 2, 4, reading inlets i and i + 1.
    for (int i = 0; i + 1 < InputCount; i += 2) {
        const KVSignal* l = Inlets[i].Signal;
        const KVSignal* r = Inlets[i + 1].Signal;
        if (l == &SilentInput) {
            if (r == &SilentInput)
                continue;
            l = r; // one side patched: heard on both
        } else if (r == &SilentInput) {
            r = l;
        }
        // A pair patched on one side copies that one block into both Left and Right.
        if (first) {
            mixblocks::Copy(*l, Left);
            mixblocks::Copy(*r, Right);
        } else {
            mixblocks::Sum(*l, Left);
            mixblocks::Sum(*r, Right);
        }
        first = false;
    }
    if (first) {
        Left.Fill(0.0f);
        Right.Fill(0.0f);
    }
}

// ---- makers: "Busses", no help topic, any number of instances

void RegisterM2BussMaker() { static TMonoBuss_2_Maker maker("M2Buss", "Busses", 0, false); }
void RegisterM3BussMaker() { static TMonoBuss_3_Maker maker("M3Buss", "Busses", 0, false); }
void RegisterM4BussMaker() { static TMonoBuss_4_Maker maker("M4Buss", "Busses", 0, false); }
void RegisterM6BussMaker() { static TMonoBuss_6_Maker maker("M6Buss", "Busses", 0, false); }
void RegisterM8BussMaker() { static TMonoBuss_8_Maker maker("M8Buss", "Busses", 0, false); }
void RegisterM12BussMaker() { static TMonoBuss_12_Maker maker("M12Buss", "Busses", 0, false); }
void RegisterS2BussMaker() { static TStereoBuss_2_Maker maker("S2Buss", "Busses", 0, false); }
void RegisterS3BussMaker() { static TStereoBuss_3_Maker maker("S3Buss", "Busses", 0, false); }
void RegisterS4BussMaker() { static TStereoBuss_4_Maker maker("S4Buss", "Busses", 0, false); }
void RegisterS6BussMaker() { static TStereoBuss_6_Maker maker("S6Buss", "Busses", 0, false); }
void RegisterS8BussMaker() { static TStereoBuss_8_Maker maker("S8Buss", "Busses", 0, false); }
void RegisterS12BussMaker() { static TStereoBuss_12_Maker maker("S12Buss", "Busses", 0, false); }
