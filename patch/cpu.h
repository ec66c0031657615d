// What the processor offers beyond plain x86-64, for the block loops that keep wider copies of
// themselves. Asked of the runtime's own record (set up here if no initialiser has yet), so these are
// cheap enough to call per block and safe to call from a static initialiser.
#pragma once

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
