/*
 * Checks the pitch helpers: note names, conversion between note numbers and frequency (note 69
 * near 440 Hz, with 12 notes to an octave), rounding a frequency to the nearest note with an
 * in-tune flag, and formatting numbers as text with a fixed count of decimals. The tests also
 * check the guards on inputs that have no meaningful note.
 */
#include "patch/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(Pitch, NoteNames)
{
    // The octave number is the note divided by 12, so 60 is c5 and 127 is g10; any negative note
    // is named c0.
    const std::pair<int, const char*> cases[] = {
        {0, "c0"}, {11, "b0"}, {60, "c5"}, {61, "c#5"}, {69, "a5"}, {127, "g10"}, {-1, "c0"}, {-200, "c0"},
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ(NoteName(note), name) << note;
}

TEST(Pitch, NoteToHz)
{
    EXPECT_NEAR(NoteToHz(0), 8.1758, 0.0001);
    EXPECT_NEAR(NoteToHz(69), 440.00006, 0.00005);
    // Twelve notes up doubles the frequency.
    EXPECT_NEAR(NoteToHz(81) / NoteToHz(69), 2.0, 1e-12);
}

TEST(Pitch, HzToNote)
{
    EXPECT_EQ(HzToNote(440.0), 69);
    EXPECT_EQ(HzToNote(261.6), 60);
    // Each note must survive the round trip, and so must any frequency up to 0.49 of a semitone to
    // either side.
    for (int n = 0; n <= 135; ++n) {
        EXPECT_EQ(HzToNote(NoteToHz(n)), n);
        // Just inside the half-semitone either side still gives the note.
        EXPECT_EQ(HzToNote(NoteToHz(n) * std::pow(2.0, 0.49 / 12.0)), n);
        EXPECT_EQ(HzToNote(NoteToHz(n) * std::pow(2.0, -0.49 / 12.0)), n);
    }
    // Guarded: nothing to take a logarithm of, or far below the notes.
    EXPECT_EQ(HzToNote(0.0), 0);
    EXPECT_EQ(HzToNote(-5.0), 0);
    EXPECT_EQ(HzToNote(std::nan("")), 0);
    // A tiny positive frequency gives a negative note rather than being clamped, yet its name
    // still comes out as c0.
    EXPECT_LT(HzToNote(1e-300), 0);
    EXPECT_EQ(NoteName(HzToNote(1e-300)), "c0");
}

TEST(Pitch, InTune)
{
    struct Case
    {
        double Factor;
        bool InTune;
    };
    // A factor of 1.0004 is about 0.7 cent and 1.0006 about 1.04 cents, so the in-tune bound lies
    // between them on both sides.
    const Case cases[] = {{1.0, true}, {0.9996, true}, {1.0004, true}, {0.9994, false}, {1.0006, false}};
    for (int note : {33, 60, 69, 100}) {
        for (const Case& c : cases) {
            // The flag starts at the opposite of the expected answer, so a call that never writes
            // it fails the test.
            bool inTune = !c.InTune;
            EXPECT_EQ(HzToNoteInTune(NoteToHz(note) * c.Factor, inTune), note);
            EXPECT_EQ(inTune, c.InTune) << note << " x " << c.Factor;
        }
    }
    bool inTune = true;
    HzToNoteInTune(0.0, inTune);
    EXPECT_FALSE(inTune);
}

TEST(Pitch, DecimalsAndSecondsTexts)
{
    // Digits past the requested decimals are cut, not rounded (2.999 gives 2.99), and a scientific
    // form, which has no point, gets the decimals appended after its exponent.
    const std::pair<double, const char*> cases[] = {
        {440.0, "440.00"},
        {0.333333333, "0.33"},
        {12.5, "12.5"},
        {2.999, "2.99"},
        {-2.999, "-2.99"},
        {0.0, "0.00"},
        {0.00001, "0.00"},       // fixed notation down to 0.00001
        {0.000123, "0.00"},
        {1e-06, "1e-06.00"},     // scientific below it, without a point
        {9999999999.0, "9999999999.00"},
        {12345678901.0, "1.23"}, // scientific above ten whole digits: 1.23456789e+10 cut
        {1.23456789012345, "1.23"},
        {0.999999999999, "1.00"}, // ten significant digits round to 1
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DecimalsText(value, 2), text) << value;
    EXPECT_EQ(DecimalsText(3.14159, 4), "3.1415");
    // The seconds text is the two-decimal value followed by " (sec)".
    EXPECT_EQ(SecondsText(3.0), "3.00 (sec)");
    EXPECT_EQ(SecondsText(1.25), "1.25 (sec)");
    EXPECT_EQ(SecondsText(61.0 / 3.0), "20.33 (sec)");
}

} // namespace
