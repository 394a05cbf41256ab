// Which processor-specific form of the array loops runs. The vector
// operations (vector/) and the true-peak kernels (truepeak/) each build one
// form per instruction set, every form with the portable form's result
// bits; all of them run the widest form this processor has, chosen once
// per process here.
#pragma once

#include <cstddef>

namespace simd {

// The forms, narrowest first. SSE2 is the floor of every x86 build, so
// there the portable form never has to stand in for it.
enum class Form { Portable, Sse2, Avx2 };
inline constexpr std::size_t FormCount = 3;

// Whether this processor, and its operating system for the wide
// registers, runs the form.
bool Runs(Form form) noexcept;

// The widest form that runs: asked of the processor at the first call
// (a static initialiser may come first), the same answer ever after.
Form Widest() noexcept;

} // namespace simd
