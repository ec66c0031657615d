/*
 * Converts between note numbers and frequencies, and formats numbers as the short texts editors
 * show. GeneralText splits to_chars' scientific output into sign, significant digits and exponent,
 * then lays them out as fixed or scientific text. DecimalsText cuts that text after some places,
 * and SecondsText adds a unit. HzToNote applies the inverse of NoteToHz's formula, and
 * HzToNoteInTune compares the frequency of the note it finds with the input.
 */
#include "patch/pitch.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const char* const PitchClassNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// The general number format with up to 10 significant digits: fixed notation without trailing zeros
// when the rounded value has at most 10 digits before the point and a magnitude of at least 0.00001,
// scientific notation otherwise. Always "." whatever the locale.
std::string GeneralText(double x)
{
    if (x == 0.0)
        return "0";
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";

    // d.ddddddddde[+-]xx: the ten significant digits, rounded, and the exponent.
    char buf[64];
    // Nine places after the point give ten significant digits: 1234.5 becomes "1.234500000e+03".
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 9);
    const std::string sci(buf, r.ptr);
    const bool negative = sci[0] == '-';
    const size_t start = negative ? 1 : 0;
    const size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = start; i < ePos; ++i)
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    // Trailing zeros are dropped, keeping at least one digit: "1234500000" becomes "12345".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent <= 9) {
        if (exponent < 0) {
            out += "0.";
            // Exponent -3 with digits "25" needs two zeros after the point: "0.0025".
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const size_t whole = static_cast<size_t>(exponent) + 1;
            // Fewer digits than whole places are padded: 1.2e5 has digits "12" and whole 6, giving
            // "120000".
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
        return out;
    }
    // Scientific form keeps at least two exponent digits: 1.5e-7 gives "1.5e-07".
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char exp[8];
    const int magnitude = std::abs(exponent);
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    if (magnitude < 10)
        out += '0';
    const auto er = std::to_chars(exp, exp + sizeof exp, magnitude);
    out.append(exp, er.ptr);
    return out;
}

} // namespace

std::string NoteName(int note)
{
    if (note < 0)
        note = 0;
    // 61 % 12 is 1 ("c#") and 61 / 12 is 5, giving "c#5".
    return std::string(PitchClassNames[note % 12]) + std::to_string(note / 12);
}

double NoteToHz(int note) { return std::pow(2.0, note * (1.0 / 12.0) + 3.0) * 1.021975; }

int HzToNote(double hz)
{
    if (!(hz > 0.0))
        return 0;
    // Adding one half before truncation rounds to the nearest note for positive results: 440 Hz
    // maps to about 69.0, then 69.5, then 69.
    const double n = (std::log(hz * 0.9784975170625503793) * 1.4426950420544162608 - 3.0) * 12.0 + 0.5;
    // Truncation toward zero, kept inside the int range for extreme frequencies.
    if (n >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (n <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(n);
}

int HzToNoteInTune(double hz, bool& inTune)
{
    const int n = HzToNote(hz);
    const double g = NoteToHz(n);
    // The tolerance scales with the frequency: at 440 Hz the note's frequency must lie within 0.22
    // Hz.
    inTune = hz * 0.0005 > std::fabs(g - hz);
    return n;
}

std::string DecimalsText(double value, int digits)
{
    const std::string s = GeneralText(value);
    const size_t point = s.find('.');
    // A text without a point gets ".00" whatever `digits` asks: 3 gives "3.00".
    if (point == std::string::npos)
        return s + ".00";
    if (digits < 0)
        digits = 0;
    // The text is cut, not rounded: 1.239 with 2 digits gives "1.23", and 0 digits leaves "1.".
    return s.substr(0, point + 1 + static_cast<size_t>(digits));
}

std::string SecondsText(double seconds) { return DecimalsText(seconds, 2) + " (sec)"; }
