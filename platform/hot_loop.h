#pragma once
// Loops that run faster on wider vectors are built three times (AVX-512, AVX2, baseline
// x86-64) and the widest the processor runs is chosen when the library loads. Results are
// the same on each: no floating-point sum is reordered. Function templates cannot be
// cloned this way (clang refuses), so they get a plain function per type. Under the thread
// sanitizer the choosing code would run before the sanitizer is ready and crash, so those
// builds (and any that define TESK_NO_MULTIVERSIONING) keep the baseline loops.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESK_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TESK_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && !defined(TESK_THREAD_SANITIZER) && !defined(TESK_NO_MULTIVERSIONING)
#define TESK_MULTIVERSIONED 1
#define TESK_HOT_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TESK_MULTIVERSIONED 0
#define TESK_HOT_LOOP
#endif
