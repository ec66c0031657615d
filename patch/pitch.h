// Note numbers, frequencies and the short number texts the editors show beside their controls.
// Note numbers count semitones: note 60 is "c5", note 69 is very nearly 440 Hz.
#pragma once

#include <string>

// Pitch-class name and octave: 0 is "c0", 61 "c#5", 127 "g10". A negative number names note 0.
std::string NoteName(int note);
double NoteToHz(int note);
// The nearest note. A frequency of 0 or less (or NaN) gives note 0.
int HzToNote(double hz);
// The nearest note, and whether hz lies within 0.05 % of its own value from that note's frequency.
int HzToNoteInTune(double hz, bool& inTune);
// The value with up to 10 significant digits (fixed notation for magnitudes from 0.00001 below
// 10^10), cut (not rounded) after `digits` characters past the point; ".00" added when it has none.
std::string DecimalsText(double value, int digits);
// DecimalsText(seconds, 2) followed by " (sec)".
std::string SecondsText(double seconds);
