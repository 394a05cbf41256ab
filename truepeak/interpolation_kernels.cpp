// The portable form of the kernels and the table of forms. The portable
// form works on 16-byte registers, SSE2's width, which every x86 build
// has as its floor; elsewhere the compiler splits or joins them as the
// machine needs.
#include "truepeak/interpolation_kernel_loops.h"

#include <array>

namespace true_peak {
namespace {

struct Portable {
    static constexpr int Bytes = 16;
};

constexpr Kernels portableKernels = KernelsOf<Portable>();

} // namespace

#if defined(__x86_64__) || defined(__i386__)
extern const Kernels avx2Kernels;
#endif

const Kernels& KernelsFor(simd::Form form) noexcept {
    // Indexed by simd::Form; the SSE2 form is the portable one.
#if defined(__x86_64__) || defined(__i386__)
    static constexpr std::array<const Kernels*, simd::FormCount> forms = {&portableKernels, &portableKernels,
                                                                          &avx2Kernels};
#else
    static constexpr std::array<const Kernels*, simd::FormCount> forms = {&portableKernels, &portableKernels,
                                                                          &portableKernels};
#endif
    return *forms[static_cast<std::size_t>(form)];
}

} // namespace true_peak
