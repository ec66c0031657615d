// One block of mono sound and the fixed block size and sample rate every computation uses.
#pragma once

#include <cstdint>

inline constexpr uint32_t KVBlockSize = 256;    // frames per block, the length of every signal
inline constexpr double KVSampleRate = 44100.0; // samples per second

// A block of KVBlockSize floats. The samples live inside the object, so signals never touch the heap
// after construction; operations run over the whole block in index order.
class KVSignal
{
public:
    alignas(16) float Samples[KVBlockSize];

    explicit KVSignal(float fill = 0.0f) { Fill(fill); }
    KVSignal(const KVSignal& other) = default;
    KVSignal& operator=(const KVSignal& other) = default;

    float& operator[](uint32_t i) { return Samples[i]; }
    float operator[](uint32_t i) const { return Samples[i]; }

    void Fill(float value)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] = value;
    }
    KVSignal& operator+=(const KVSignal& other)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] += other.Samples[i];
        return *this;
    }
    KVSignal& operator-=(const KVSignal& other)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] -= other.Samples[i];
        return *this;
    }
    KVSignal& operator*=(float factor)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] *= factor;
        return *this;
    }
    KVSignal& operator/=(float divisor)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] /= divisor;
        return *this;
    }
    // Element-wise product.
    KVSignal& operator*=(const KVSignal& other)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] *= other.Samples[i];
        return *this;
    }
    void AddScaled(const KVSignal& other, float factor)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] += other.Samples[i] * factor;
    }
    void AssignScaled(const KVSignal& other, float factor)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Samples[i] = other.Samples[i] * factor;
    }
};
