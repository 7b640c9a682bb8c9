#pragma once
// Loops that run faster on wider vectors are built three times (AVX-512, AVX2, baseline
// x86-64) and the widest the processor runs is chosen when the library loads. Results are
// the same on each: no floating-point sum is reordered. Function templates cannot be
// cloned this way (clang refuses), so they get a plain function per type.
#if defined(__x86_64__)
#define TESK_HOT_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TESK_HOT_LOOP
#endif
