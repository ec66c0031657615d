// Where a steady tone's cycles fall: the rising zero crossings of one channel, each placed between
// its two samples by a straight line, and the cycle length of the line that best fits their times.
// Shared by the tests and the bench's tone check.
#pragma once

#include <cstddef>
#include <vector>

// at(i): sample i of the channel, for i in [from, to).
template <class At>
std::vector<double> RisingCrossings(size_t from, size_t to, At at)
{
    std::vector<double> times;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = static_cast<double>(at(i - 1)), b = static_cast<double>(at(i));
        if (a < 0.0 && b >= 0.0)
            times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return times;
}

// Frames a cycle, by least squares over the crossings' times (at least two).
inline double CycleFrames(const std::vector<double>& times)
{
    const double n = static_cast<double>(times.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < times.size(); ++k) {
        const double x = static_cast<double>(k);
        sx += x;
        sy += times[k];
        sxx += x * x;
        sxy += x * times[k];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}
