#include "simd/instruction_set.h"

#include <initializer_list>

namespace simd {

bool Runs(Form form) noexcept {
    switch (form) {
    case Form::Portable: return true;
#if defined(__x86_64__) || defined(__i386__)
    // The runtime reads the feature bits in its own initialiser, which a
    // caller from another unit's static initialiser may precede, hence the
    // explicit init. "avx2" is reported only where the system saves the
    // 256-bit registers too.
    case Form::Sse2: __builtin_cpu_init(); return __builtin_cpu_supports("sse2");
    case Form::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#else
    case Form::Sse2:
    case Form::Avx2: return false;
#endif
    }
    return false;
}

Form Widest() noexcept {
    static const Form widest = [] {
        for (Form form : {Form::Avx2, Form::Sse2})
            if (Runs(form)) return form;
        return Form::Portable;
    }();
    return widest;
}

} // namespace simd
