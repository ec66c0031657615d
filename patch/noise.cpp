#include "patch/noise.h"

#include <ctime>

int32_t KVNoise::TimeSeed()
{
    const uint32_t t = static_cast<uint32_t>(std::time(nullptr)) & 0x7fffu;
    return static_cast<int32_t>(t << 16);
}

KVNoise KVNoise::Dither()
{
    return KVNoise(TimeSeed(), -3.0517578125e-08, 6.103515625e-08);
}
