// What the processor offers beyond plain x86-64, for the block loops that keep wider copies of
// themselves, and the one way those copies are made and picked.
//
// A copy is the same source built again under __attribute__((target("avx2"))) (or "avx512f"); the code
// shared by the copies is SK_ALWAYS_INLINE, so that each copy gets it compiled for its own set. A loop
// picks its copy at every call with CopyFor from a level found once, ThisCpu (or a level a test asks
// for), never through an ifunc: a resolver runs before a sanitizer's runtime is up.
#pragma once

// Inlined wherever it is called, also into a copy built for another instruction set: a function, or a
// lambda (after its parameter list).
#define SK_ALWAYS_INLINE __attribute__((always_inline))

// Asked of the runtime's own record (set up here if no initialiser has yet), so these are cheap enough
// to call per block and safe to call from a static initialiser.
inline bool KVCpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

inline bool KVCpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

// The instruction sets the block loops keep copies for, each a superset of the one before.
enum class CpuLevel { Plain, Avx2, Avx512 };

inline CpuLevel HighestCpuLevel()
{
    return KVCpuHasAvx512() ? CpuLevel::Avx512 : KVCpuHasAvx2() ? CpuLevel::Avx2 : CpuLevel::Plain;
}

// This processor's level, found before main in the order of the units' own initialisers (a unit that
// includes this header sees it set in its later ones). A loop run by an initialiser of a unit that does
// not include it may see Plain, whose copy gives the same samples.
inline const CpuLevel ThisCpu = HighestCpuLevel();

// The copy of a loop for `level`: the widest of those given that `level` runs (a copy left out, or
// null, is passed over).
template <class Fn>
inline Fn CopyFor(CpuLevel level, Fn plain, Fn avx2, Fn avx512 = nullptr)
{
    if (level >= CpuLevel::Avx512 && avx512)
        return avx512;
    if (level >= CpuLevel::Avx2 && avx2)
        return avx2;
    return plain;
}

// Clears the upper halves of the vector registers where the processor has them (vzeroupper). Code
// that returns with them dirty (Qt's own AVX2 fills do) makes every switch between legacy-SSE code
// built for plain x86-64 and VEX-encoded code (libm's, the wider copies of the block loops) pay a
// state transition on some processors, until something clears them; a run of block loops that
// starts on the user-interface thread after Qt has drawn starts here.
#if defined(__x86_64__)
__attribute__((target("avx"))) inline void KVZeroUpper() { __builtin_ia32_vzeroupper(); }
#endif

inline void KVCleanVectorState()
{
#if defined(__x86_64__)
    if (ThisCpu >= CpuLevel::Avx2)
        KVZeroUpper();
#endif
}
