// Which instruction set the sample kernels use: the portable scalar reference, SSE2 (every
// x86-64 processor) or AVX2 (chosen at run time when the processor has it). Every level gives the
// scalar reference's bits; the level only changes the speed.
#pragma once

namespace kvaudio {

enum class KernelLevel : int { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The best level this processor runs.
KernelLevel BestKernelLevel();
// The level the kernels use now (the best one unless set).
KernelLevel GetKernelLevel();
// For tests and benchmarks: makes the kernels use a level, capped at the best one. Must not be
// called while kernels run on other threads.
void SetKernelLevel(KernelLevel level);

}  // namespace kvaudio
