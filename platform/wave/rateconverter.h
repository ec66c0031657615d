// Converts interleaved stereo float sound from one sample rate to another with libsamplerate's
// sinc converter: how a device that runs at its own rate (a 48 kHz JACK or PipeWire graph) plays and
// records the studio's 44100 Hz.
//
// Threads: made, reset and freed away from the audio thread (they allocate or may); Convert allocates
// nothing and takes no lock, so a device's callback runs it. One thread converts at a time.
#pragma once

#include <cstddef>

struct SRC_STATE_tag;

class TRateConverter
{
public:
    // Both rates in frames a second, above 0. Valid() tells whether the library made a converter.
    TRateConverter(double fromRate, double toRate);
    ~TRateConverter();
    TRateConverter(const TRateConverter&) = delete;
    TRateConverter& operator=(const TRateConverter&) = delete;

    bool Valid() const { return State != nullptr; }
    double Ratio() const { return OutPerIn; } // output frames per input frame

    // Converts from `in` (inFrames stereo frames) into `out` (room for outFrames): returns the frames
    // written and sets `used` to the input frames taken. The converter takes more input than it can
    // give back at once and keeps it: it gives the rest at the next calls, with or without input. So
    // a caller that wants it to hold little feeds it only what the output needs.
    long Convert(const float* in, long inFrames, long& used, float* out, long outFrames);
    // Forgets the sound in flight, as for a new stream.
    void Reset();

    // The delay a conversion from `fromRate` to `toRate` adds, in milliseconds: the sound it holds back
    // to see ahead. 0 when no converter can be made.
    static double LatencyMs(double fromRate, double toRate);

private:
    SRC_STATE_tag* State = nullptr;
    double OutPerIn = 1.0;
};
