// The 256-bit form of the kernels: eight points per register. This unit
// alone is compiled for AVX2 (truepeak/CMakeLists.txt); KernelsFor hands
// it out only for simd::Form::Avx2, which runs only where the processor has it.
#include "truepeak/interpolation_kernel_loops.h"

namespace true_peak {
namespace {

struct Avx2 {
    static constexpr int Bytes = 32;
};

} // namespace

extern const Kernels avx2Kernels;
const Kernels avx2Kernels = KernelsOf<Avx2>();

} // namespace true_peak
