// The 128-bit form: two doubles per instruction. SSE2 is part of every
// x86-64 processor and the floor of the 32-bit builds, so this unit needs
// no flags beyond the build's own.
#include "vector/packed_forms.h"

namespace vec_sse2 {

const VecForms forms = packed::Forms<packed::Pair>::table;

} // namespace vec_sse2
