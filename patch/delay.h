// Ring-buffer blocks of the delay-based effects: an interpolated feedback comb, an allpass laid out
// like it, and a plain delay line written a block at a time. Every ring is a whole number of blocks
// long, so the write position wraps only at a block start, and carries one guard sample after its end
// that mirrors its first sample, so interpolating across the end needs no wrap.
//
// Audio thread only, inside the owner's processing; constructed on the GUI thread. Nothing allocates
// after construction. Delays outside the usable range are clamped where they are read, so a stray
// parameter can never index outside a ring or spin a wrap loop.
#pragma once

#include "patch/dspblocks.h"
#include "patch/signal.h"

// Feedback comb: each output is the ring read Delay samples behind the write position; the ring takes
// input + Feedback * output.
class KVComb
{
public:
    double Frequency = 440.0; // the owner's record of the tuning; not read here
    KVVInterp Delay;          // samples, 1 .. Length - 1
    KVVInterp Feedback;       // factor
    int Length = 0;           // ring samples, a multiple of KVBlockSize
    int WriteIndex = 0;       // next position written
    float* Ring = nullptr;    // owned, Length + 1; Ring[Length] mirrors Ring[0]

    // maxDelaySeconds: the longest delay the owner will ask for.
    explicit KVComb(double maxDelaySeconds);
    ~KVComb();
    KVComb(const KVComb&) = delete;
    KVComb& operator=(const KVComb&) = delete;

    // Delay ramp advanced every sample; output := delayed sample.
    void Process(const KVSignal& in, KVSignal& out);
    // As Process, but output += gain * delayed sample.
    void ProcessAdd(const KVSignal& in, KVSignal& out, float gain);
    // Delay ramp advanced once for the whole block; output := delayed sample.
    void ProcessBlockDelay(const KVSignal& in, KVSignal& out);
};

// Allpass: y = ring read Delay samples back; the ring takes y * g + x; output := y * (1 - g * g) - x.
class KVAllpass
{
public:
    double Frequency = 440.0; // the owner's record of the tuning; not read here
    KVVInterp Delay;          // samples, 1 .. Length - 1
    KVVInterp Gain;           // the allpass coefficient
    int Length = 0;
    int WriteIndex = 0;
    float* Ring = nullptr;    // owned, Length + 1; Ring[Length] mirrors Ring[0]

    explicit KVAllpass(double maxDelaySeconds);
    ~KVAllpass();
    KVAllpass(const KVAllpass&) = delete;
    KVAllpass& operator=(const KVAllpass&) = delete;

    // Delay ramp advanced every sample; output := allpass output.
    void Process(const KVSignal& in, KVSignal& out);
    // As Process, but output += gain * allpass output.
    void ProcessAdd(const KVSignal& in, KVSignal& out, float gain);
    // Delay ramp advanced once for the whole block.
    void ProcessBlockDelay(const KVSignal& in, KVSignal& out);
};

// A delay buffer written one block at a time and read at a delay in seconds.
class KVDelayLine
{
public:
    int Length = 0;          // samples: the whole blocks of the requested time plus two
    int WriteIndex = 0;      // start of the next block written
    float* Buffer = nullptr; // owned, Length + 1; Buffer[Length] mirrors Buffer[0]

    explicit KVDelayLine(double seconds);
    ~KVDelayLine();
    KVDelayLine(const KVDelayLine&) = delete;
    KVDelayLine& operator=(const KVDelayLine&) = delete;

    // Appends one block.
    void Write(const KVSignal& in);
    // One block at `seconds` behind the write position (0 .. Length / KVSampleRate), linearly
    // interpolated with one fraction for the whole block. A delay of 0 reads the oldest block.
    void Read(KVSignal& out, double seconds) const;
    // One block starting `seconds` behind the write position and moving `rate` samples per sample;
    // `seconds` becomes the delay the next block starts at. A negative delay starts ahead of the write
    // position, wrapped into the line.
    void ReadVarispeed(KVSignal& out, double& seconds, double rate) const;
    // One sample at `seconds` behind the write position.
    float ReadInterpolated(double seconds) const;
    // Entries 0 .. Length := 0.
    void Clear();

private:
    // A read position brought into 0 .. Length (exclusive); a non-finite one becomes WriteIndex.
    double WrapPosition(double p) const;
};
